// A file's bytes read whole from the stream Explorer hands over, into a
// buffer counted against the loader's memory budget, so that a stream too
// large for the budget is refused before anything is read.
#pragma once

#include <windows.h>

#include <memory>

#include "psd/file_sized_memory.h"

// On success `bytes` holds the stream's bytes from its start (or, for a
// stream that cannot seek, from where it stands) up to its end, and `size`
// how many there are: fewer than its Stat said when it ended early. Any
// failing read gives its HRESULT; a stream larger than the budget gives
// E_OUTOFMEMORY.
HRESULT ReadWholeStream(IStream* stream, std::unique_ptr<CFileSizedBuffer>& bytes, std::size_t& size);
