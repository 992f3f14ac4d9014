// Small files that once stopped the process loading them, or kept it busy
// far beyond their size, for the tests that load them through a host (the
// pixbuf module's clients, the thumbnail provider under COM).
#pragma once

#include "tests/support/psd_builder.h"

namespace psdtest {

// 32 x 48, drawn from its layers: a partly transparent layer on rows 20 to
// 48 over an opaque ground, with a ZIP mask over rows 0 to 48.
Bytes ZipMaskAboveItsLayer();

// 1000 x 1000: a thousand channel-less hue layers over the whole canvas,
// refused as too much work (the white composite).
Bytes ThousandEmptyHueLayers();

// 62 bytes: a 4 x 4 RGB header, colour mode data of 2 GiB - 1 and 32 bytes
// of it; nothing follows, so no picture is drawn.
Bytes ColourDataClaiming2GiB();

}  // namespace psdtest
