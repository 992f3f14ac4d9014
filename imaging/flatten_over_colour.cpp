/*
 * Blends a bitmap's pixels in place with one background colour. ParallelFor hands out runs of
 * whole rows that never overlap, so the threads need no lock. The alpha plane is not changed, so a
 * second call would blend partly transparent pixels again.
 */
#include "imaging/flatten_over_colour.h"

#include <algorithm>
#include <cstddef>

#include "platform/os/parallel_for.h"

namespace {

std::uint8_t Over(int colour, int behind, int alpha)
{
    // Adding 127 rounds to the nearest: 200 over 255 at alpha 128 is (25600 + 32385 + 127) / 255 =
    // 227.
    return static_cast<std::uint8_t>((colour * alpha + behind * (255 - alpha) + 127) / 255);
}

}  // namespace

void FlattenOverColour(const DibView& picture, BYTE* bits, BackgroundColour colour, int threads)
{
    if (picture.alpha == nullptr || bits == nullptr || picture.width <= 0 || picture.height <= 0) {
        return;
    }
    const auto width = static_cast<std::size_t>(picture.width);
    // Parts of rows a task, enough of them for the threads to share evenly.
    const int parts = std::min(picture.height, std::max(threads, 1) * 4);
    // Multiplied in 64 bits against overflow; 10 rows in 4 parts start at 0, 2, 5 and 7.
    const auto rowsOf = [&](int part) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(picture.height) * part / parts);
    };
    ParallelFor(std::max(threads, 1), parts, [&](int /*worker*/, int part) {
        for (std::int32_t y = rowsOf(part); y < rowsOf(part + 1); ++y) {
            // The bitmap's rows are stored bottom first, the alpha plane's top first.
            BYTE* pixel = bits + static_cast<std::size_t>(picture.height - 1 - y) * picture.stride;
            const BYTE* alpha = picture.AlphaRow(y);
            for (std::size_t x = 0; x < width; ++x, pixel += 3) {
                const int a = alpha[x];
                pixel[0] = Over(pixel[0], colour.blue, a);
                pixel[1] = Over(pixel[1], colour.green, a);
                pixel[2] = Over(pixel[2], colour.red, a);
            }
        }
        return true;
    });
}
