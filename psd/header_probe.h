// The 26 bytes a Photoshop document begins with, checked and read into their
// fields: by the loader's header stage, and by any front end that needs a
// file's size before it loads it (to size a picture for its client, or to
// order and share out work), so that a header is judged the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// The header's five image fields, taken as they are read: no range is tested.
struct PsdHeaderFields {
    std::int16_t channels = -1;
    std::int32_t height = -1;
    std::int32_t width = -1;
    std::int16_t depth = -1;
    std::int16_t colourMode = -1;
};

inline constexpr std::size_t kPsdHeaderBytes = 26;

// True when the first kPsdHeaderBytes of `bytes` are a version-1 header:
// "8BPS", version 1 and six reserved bytes of 0; its fields are then stored
// in `header`. False, with `header` untouched, for any other bytes and for
// fewer than kPsdHeaderBytes of them.
bool ProbeHeader(const void* bytes, std::size_t size, PsdHeaderFields& header);

// Whether the bytes begin as a large document (PSB) does: "8BPS" and
// version 2, a format this loader does not read; for telling the user so.
bool IsLargeDocumentHeader(const void* bytes, std::size_t size);

// The same for the first bytes of the file at `path`, opened as a load opens
// it (others may read it but not write it meanwhile) and closed again. False
// also when the file cannot be opened that way.
bool ProbeFileHeader(const char* path, PsdHeaderFields& header);
