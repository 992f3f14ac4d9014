// A file's bytes read from the stream a COM client hands over (Explorer, the
// property system, WIC), into a buffer counted against the loader's memory
// budget, so that a stream too large for the budget is refused before
// anything is read; and, for the objects that go on to load them, whether
// they are a version-1 document and its header's fields.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

#include "psd/file_sized_memory.h"
#include "psd/header_probe.h"

// On success `bytes` holds the stream's bytes from its start (or, for a
// stream that cannot seek, from where it stands) up to its end, and `size`
// how many there are: fewer than its Stat said when it ended early. Any
// failing read gives its HRESULT; a stream larger than the budget gives
// E_OUTOFMEMORY.
HRESULT ReadWholeStream(IStream* stream, std::unique_ptr<CFileSizedBuffer>& bytes, std::size_t& size);

// How much of a document a COM object reads.
enum class StreamExtent {
    // Every byte, as ReadWholeStream reads them: for a decode.
    kWhole,
    // From the stream's start (it must seek there) to the end of the image
    // resources, or of the stream where it ends first: for what the header
    // and the resources tell, without the pixels.
    kThroughResources,
};

struct StreamDocument {
    std::unique_ptr<CFileSizedBuffer> bytes;
    std::size_t size = 0;
    // Whether the bytes begin with a version-1 header (psd/header_probe.h),
    // and its fields where they do. Bytes that are no document are read no
    // further than their first block when only the resources were asked for.
    bool isDocument = false;
    PsdHeaderFields header;
};

// The stream's document read to `extent` and its header probed. A failing
// read, Seek or Stat gives its HRESULT; bytes beyond the budget give
// E_OUTOFMEMORY; bytes that are no document give S_OK with isDocument false.
HRESULT ReadStreamDocument(IStream* stream, StreamExtent extent, StreamDocument& document);
