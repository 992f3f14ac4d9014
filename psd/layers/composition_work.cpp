#include "psd/layers/composition_work.h"

#include <limits>

namespace {

// Everything may be composed sixteen times over the canvas, and 2048 units
// more for each byte of the file: a document of flat full-canvas layers
// saved with ZIP, the most pixels a byte can stand for in a real file (zlib
// stores at most about a thousand bytes in one), comes out within it in the
// separable modes. At about 1.4 ns of one core a unit (normal blending of an
// 8-bit RGB pixel), that is 3 s a megabyte on one core at most.
constexpr std::uint64_t kWorkPerCanvasPixel = 16;
constexpr std::uint64_t kWorkPerFileByte = 2048;

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                        : a * b;
}

}  // namespace

// Measured on one core, 8-bit RGB at half opacity: normal about 1.4 ns a
// pixel, dissolve twice that, the other separable modes and darker and
// lighter colour four times, hue and colour seven, saturation and
// luminosity eleven.
std::uint64_t BlendWorkPerPixel(BlendMode mode)
{
    switch (mode) {
        case BlendMode::kNormal:
        case BlendMode::kPassThrough:
            return 1;
        case BlendMode::kDissolve:
            return 2;
        case BlendMode::kHue:
        case BlendMode::kSaturation:
        case BlendMode::kColour:
        case BlendMode::kLuminosity:
            return 12;
        default:
            return 4;
    }
}

std::uint64_t CompositionWorkBound(std::uint64_t canvasPixels, std::uint64_t fileBytes)
{
    const std::uint64_t canvas = SaturatingProduct(canvasPixels, kWorkPerCanvasPixel);
    const std::uint64_t file = SaturatingProduct(fileBytes, kWorkPerFileByte);
    return canvas > std::numeric_limits<std::uint64_t>::max() - file ? std::numeric_limits<std::uint64_t>::max()
                                                                     : canvas + file;
}
