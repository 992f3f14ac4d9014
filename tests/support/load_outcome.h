// Everything a load leaves that a caller can see, gathered so that two loads
// of the same file can be compared: the status, every field of the loader,
// the bytes consumed and the end of file, whether a picture was drawn, its
// pixels, and which bitmap is current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psd/psd_image_loader.h"
#include "tests/support/picture.h"

namespace psdtest {

struct LoadOutcome {
    int status = 0;
    bool drew = false;
    bool inBands = false;  // not compared: how, not what
    std::uint64_t consumed = 0;
    bool sawEnd = false;
    bool bitmapIsEarlier = false;  // m_hBitmap still the bitmap `earlier` named
    bool bitmapIsNull = false;
    Picture picture;
    std::vector<std::uint8_t> fields;  // every field but the bitmap, as bytes
};

// What `loader` shows after a load that returned `status`; `earlier` is the
// bitmap that was current before it (taken, so that its handle stays unique).
LoadOutcome CaptureOutcome(const CPsdImageLoader& loader, int status, HBITMAP earlier);

// The first way in which the two differ, or an empty string when they agree.
std::string FirstDifference(const LoadOutcome& a, const LoadOutcome& b);

}  // namespace psdtest
