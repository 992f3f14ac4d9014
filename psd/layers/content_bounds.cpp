// Finding the bounds of a layer's visible pixels, a few rows at a time.

#include "psd/layers/content_bounds.h"

#include <algorithm>

#include "psd/file_sized_memory.h"
#include "psd/layers/layer_channels.h"

namespace {

// The rows read at once: a few tens of kilobytes of samples.
constexpr std::int64_t kChunkBytes = 64 * 1024;
// A pixel counts as shown from half coverage on.
constexpr std::uint8_t kHalf = 128;

}  // namespace

// Returns false if the area exceeds maxPixels or the channel can't be prepared or read. A layer
// with nothing shown is a success with `bounds` left at its default. `pixels` and `inflated` stay
// 0 unless the whole scan was completed.
bool ContentBounds(const CLayerBytes& file, const LayerRecordInfo& record, int sampleBytes,
                   const LayerRect& window, std::uint64_t maxPixels, LayerSectionInfo& section, LayerRect& bounds,
                   std::uint64_t& pixels, std::uint64_t& inflated)
{
    pixels = 0;
    inflated = 0;
    const LayerRect inside{std::max(record.rect.top, window.top), std::max(record.rect.left, window.left),
                           std::min(record.rect.bottom, window.bottom), std::min(record.rect.right, window.right)};
    bounds = LayerRect{};
    if (inside.Empty()) {
        return true;
    }
    // Channel -1 is the layer's transparency. Without it every pixel is opaque, so the clipped
    // rectangle is the answer and nothing is read.
    const LayerChannelData* alpha = record.Channel(-1);
    if (alpha == nullptr) {
        bounds = inside;
        return true;
    }
    const std::uint64_t area = static_cast<std::uint64_t>(inside.Width()) * static_cast<std::uint64_t>(inside.Height());
    if (area > maxPixels) {
        return false;
    }
    CLayerChannel channel;
    if (channel.Prepare(file, *alpha, record.rect, sampleBytes, inside, section) != LayerProblem::kNone) {
        return false;
    }
    if (!channel.Visible()) {
        return true;
    }
    const std::int64_t width = channel.Right() - channel.Left();
    const std::int64_t rowBytes = width * sampleBytes;
    // A row of 2000 bytes gives 32 rows at once. A row longer than the chunk size would give 0,
    // hence the minimum of 1, which keeps the loop moving.
    const int chunk = static_cast<int>(std::max<std::int64_t>(1, kChunkBytes / rowBytes));
    CFileSizedBuffer rows(rowBytes * chunk);
    CChannelScratch scratch;
    // The edges start inside out, so the first shown pixel sets all four. If none is found, top
    // stays below bottom and the final test leaves `bounds` as it was.
    std::int32_t top = channel.Bottom();
    std::int32_t bottom = channel.Top();
    std::int32_t left = channel.Right();
    std::int32_t right = channel.Left();
    for (std::int32_t y = channel.Top(); y < channel.Bottom(); y += chunk) {
        const int count = static_cast<int>(std::min<std::int64_t>(chunk, channel.Bottom() - y));
        if (!channel.ReadRows(file, y, count, rows.Data(), static_cast<std::size_t>(rowBytes), scratch,
                              BandTurn{})) {
            return false;
        }
        for (int r = 0; r < count; ++r) {
            const std::uint8_t* row = rows.Data() + r * rowBytes;
            std::int64_t first = -1;
            std::int64_t last = -1;
            for (std::int64_t x = 0; x < width; ++x) {
                // Only the first byte is compared, so a 16-bit sample of 0x7FFF counts as hidden
                // and 0x8000 as shown.
                if (row[x * sampleBytes] >= kHalf) {  // the high byte of a 16-bit sample
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            if (first >= 0) {
                top = std::min(top, y + r);
                bottom = std::max(bottom, y + r + 1);
                left = std::min(left, channel.Left() + static_cast<std::int32_t>(first));
                // Right and bottom lie one past the last shown pixel. With the channel's left at
                // 10 and shown pixels from 2 to 5, the edges are 12 and 16.
                right = std::max(right, channel.Left() + static_cast<std::int32_t>(last) + 1);
            }
        }
    }
    pixels = area;
    inflated = channel.Inflated();
    if (top < bottom && left < right) {
        bounds = LayerRect{top, left, bottom, right};
    }
    return true;
}
