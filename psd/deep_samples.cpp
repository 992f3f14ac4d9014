/*
 * Builds the 16-bit interleaved copy of a composite's colours and optional alpha.
 * DeepColourChannels and DeepAlphaChannel settle which file channels are kept, and both entry
 * points derive their sample count from them. ReadDeepSamples decodes those channels from the
 * file, while KeepDeepSamplesRead takes over samples decoded earlier and checks their shape. Both
 * ask the budget first, then take out a white matte where there is one, and move the finished
 * samples into the result last.
 */
#include "psd/deep_samples.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "psd/colour_modes.h"
#include "psd/decode/composite_planes.h"
#include "psd/file_sized_memory.h"

bool DeepSamples::Allocate(std::int32_t newWidth, std::int32_t newHeight, int newChannels)
{
    // The old block goes before the new one is requested, and the dimensions are set only once
    // that succeeds, so a failure leaves an empty object with zero sizes.
    Release();
    const std::int64_t bytes =
        SizeProduct({std::int64_t{newWidth}, std::int64_t{newHeight}, std::int64_t{newChannels}, 2});
    // Catches an empty picture, SizeProduct's -1 on overflow, and a size that fits 64 bits but not
    // a 32-bit size_t.
    if (bytes <= 0 || static_cast<std::uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    if (!m_bytes.Allocate(static_cast<std::size_t>(bytes))) {
        return false;
    }
    width = newWidth;
    height = newHeight;
    channels = newChannels;
    return true;
}

void DeepSamples::Release()
{
    m_bytes.Release();
    width = 0;
    height = 0;
    channels = 0;
}

int DeepColourChannels(const PsdHeaderFields& header)
{
    if (header.depth != 16 || header.width <= 0 || header.height <= 0) {
        return 0;
    }
    switch (header.colourMode) {
        case kGreyscale:
        case kDuotone:
            return header.channels >= 1 ? 1 : 0;
        case kRgb:
            return header.channels >= 3 ? 3 : 0;
        default:
            return 0;
    }
}

// The channel must lie past the colours and exist in the header: for RGB with 4 channels only
// index 3 qualifies, and index 4 gives -1.
int DeepAlphaChannel(const PsdHeaderFields& header, const CompositeTransparency& transparency)
{
    const int colours = DeepColourChannels(header);
    const bool alpha = colours > 0 && transparency.Present() && transparency.anyTransparent &&
                       transparency.channel >= colours && transparency.channel < header.channels;
    return alpha ? transparency.channel : -1;
}

namespace {

// The size of the samples kept for the document, or 0 where the budget
// refuses them: their size is the file's to decide, and they outlive the
// load.
std::int64_t BudgetedDeepBytes(const PsdHeaderFields& header, int count)
{
    const std::int64_t bytes =
        SizeProduct({std::int64_t{header.width}, std::int64_t{header.height}, std::int64_t{count}, 2});
    return bytes > 0 && FileSizedBudgetAllows(bytes) ? bytes : 0;
}

}  // namespace

bool ReadDeepSamples(const CPositionalFile& file, const PsdHeaderFields& header, std::uint64_t imageData,
                     const CompositeTransparency& transparency, DeepSamples& result, int threads)
{
    // Emptied before any test, and filled only from the local `read` at the end, so no failure
    // leaves partly decoded samples with the caller.
    result = DeepSamples();
    const int colours = DeepColourChannels(header);
    if (colours == 0 || !file.Valid()) {
        return false;
    }
    const int alphaChannel = DeepAlphaChannel(header, transparency);
    const int count = colours + (alphaChannel >= 0 ? 1 : 0);
    DeepSamples read;
    if (BudgetedDeepBytes(header, count) == 0 || !read.Allocate(header.width, header.height, count)) {
        return false;
    }
    std::vector<PlaneTarget> targets(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        PlaneTarget& target = targets[static_cast<std::size_t>(k)];
        target.channel = k < colours ? k : alphaChannel;
        // Each channel starts two bytes after the previous one and steps over whole pixels: with
        // RGBA the alpha starts at byte 6 and advances by 8.
        target.first = read.Data() + 2 * static_cast<std::size_t>(k);
        target.pixelBytes = 2 * static_cast<std::size_t>(count);
        target.rowBytes = read.RowBytes();
        target.sixteenBits = true;
    }
    if (!ReadCompositeChannels(file, header, imageData, targets, threads)) {
        return false;
    }
    if (alphaChannel >= 0 && transparency.matted) {
        RemoveWhiteMatte(read, threads);
    }
    result = std::move(read);
    return true;
}

bool KeepDeepSamplesRead(DeepSamples read, const PsdHeaderFields& header, const CompositeTransparency& transparency,
                         DeepSamples& result, int threads)
{
    result = DeepSamples();
    const int colours = DeepColourChannels(header);
    const int alphaChannel = DeepAlphaChannel(header, transparency);
    const int count = colours + (alphaChannel >= 0 ? 1 : 0);
    // The shape must match exactly, because the matte step takes the last channel for alpha. The
    // budget is asked last, so samples of the wrong shape don't count as a refusal.
    if (colours == 0 || !read.Present() || read.width != header.width || read.height != header.height ||
        read.channels != count || BudgetedDeepBytes(header, count) == 0) {
        return false;
    }
    if (alphaChannel >= 0 && transparency.matted) {
        RemoveWhiteMatte(read, threads);
    }
    result = std::move(read);
    return true;
}

// Works in place and needs the alpha as last channel; both callers make sure of that by testing
// alphaChannel first. Each part of the rows writes only its own pixels, so the threads need no
// lock.
void RemoveWhiteMatte(DeepSamples& samples, int threads)
{
    const auto width = static_cast<std::size_t>(samples.width);
    const auto channels = static_cast<std::size_t>(samples.channels);
    const std::size_t rowBytes = samples.RowBytes();
    ForRowParts(threads, static_cast<std::uint64_t>(samples.height), [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t y = first; y < last; ++y) {
            std::uint8_t* pixel = samples.Data() + static_cast<std::size_t>(y) * rowBytes;
            for (std::size_t x = 0; x < width; ++x, pixel += 2 * channels) {
                const std::uint8_t* alphaBytes = pixel + 2 * (channels - 1);
                const std::int64_t a = alphaBytes[0] << 8 | alphaBytes[1];
                // Opaque pixels carry no white, and the formula would give back the stored value
                // unchanged.
                if (a == 65535) {
                    continue;
                }
                for (std::size_t k = 0; k + 1 < channels; ++k) {
                    std::uint8_t* sample = pixel + 2 * k;
                    std::int64_t colour = 0;
                    if (a != 0) {
                        const std::int64_t stored = sample[0] << 8 | sample[1];
                        // Takes off the white share, then scales back up, with a / 2 added for
                        // rounding. For a = 32768 and stored = 49151: 49151 - 32767 = 16384, times
                        // 65535 plus 16384 is 1073741824, divided by a gives 32768. The product
                        // can pass 32 bits, hence int64; a stored value below the white share
                        // turns negative and is clamped to 0.
                        colour = std::clamp<std::int64_t>(((stored - (65535 - a)) * 65535 + a / 2) / a, 0, 65535);
                    }
                    sample[0] = static_cast<std::uint8_t>(colour >> 8);
                    sample[1] = static_cast<std::uint8_t>(colour);
                }
            }
        }
        return true;
    });
}
