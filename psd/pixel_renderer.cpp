// The pixel renderer: every pixel of the sample buffer, converted from the
// file's colour mode to RGB, set into the target bitmap through a memory
// device context, row by row from the top.

#include "psd/pixel_renderer.h"

#include <algorithm>
#include <vector>

#include "psd/colour_conversions.h"
#include "psd/colour_modes.h"
#include "psd/colour_tables.h"

namespace {

constexpr std::int32_t kColourTableBytes = 768;

COLORREF Colour(int red, int green, int blue)
{
    return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 | static_cast<COLORREF>(blue) << 16;
}

int ClampToByte(int value)
{
    return std::min(255, std::max(0, value));
}

template <int Bytes>
int SampleValue(const BYTE* sample)
{
    if constexpr (Bytes == 1) {
        return sample[0];
    } else {
        return sample[0] << 8 | sample[1];
    }
}

// How many pixels of the buffer can be read whole when each reads `reach`
// bytes from its start.
std::int64_t ReadablePixels(const SampleLayout& layout, std::int64_t reach)
{
    if (layout.pixelStride <= 0 || layout.size < reach) {
        return 0;
    }
    return (layout.size - reach) / layout.pixelStride + 1;
}

// Visits min(N, readable) pixels in buffer order, top row first, and sets
// each to the colour `colourOf` works out from its samples.
template <typename ColourOf>
void Walk(HDC dc, const BYTE* buffer, const SampleLayout& layout, const PsdHeaderFields& header,
          std::int64_t reach, ColourOf colourOf)
{
    std::int64_t left = std::min(std::int64_t{header.width} * header.height, ReadablePixels(layout, reach));
    const int width = header.width;
    const std::int64_t stride = layout.pixelStride;
    const BYTE* sample = buffer;
    if (width <= 0) {
        // Every pixel starts a new row.
        for (int y = 0; left > 0; --left, ++y, sample += stride) {
            SetPixel(dc, 0, y, colourOf(sample));
        }
        return;
    }
    // Row by row, so that the inner loop is a plain run over one row.
    for (int y = 0; left > 0; ++y) {
        const int row = static_cast<int>(std::min<std::int64_t>(width, left));
        for (int x = 0; x < row; ++x, sample += stride) {
            SetPixel(dc, x, y, colourOf(sample));
        }
        left -= row;
    }
}

template <int Bytes>
void WalkInk(HDC dc, const BYTE* buffer, const SampleLayout& layout, const PsdHeaderFields& header,
             bool hasBlack)
{
    const std::int64_t step = layout.channelStride;
    const std::int64_t reach = (hasBlack ? 3 : 2) * step + layout.sampleBytes;
    if constexpr (Bytes == 1) {
        if (header.depth == 8) {
            // Every 8-bit ink pair has its channel in the table.
            const CInkTable8& table = InkTable8();
            if (hasBlack) {
                Walk(dc, buffer, layout, header, reach, [&table, step](const BYTE* sample) {
                    const std::uint8_t* row = table.Row(sample[3 * step]);
                    return Colour(row[sample[0]], row[sample[step]], row[sample[2 * step]]);
                });
            } else {
                const std::uint8_t* row = table.NoBlackRow();
                Walk(dc, buffer, layout, header, reach, [row, step](const BYTE* sample) {
                    return Colour(row[sample[0]], row[sample[step]], row[sample[2 * step]]);
                });
            }
            return;
        }
    }
    const double range = IntPower(2.0f, header.depth);
    Walk(dc, buffer, layout, header, reach, [=](const BYTE* sample) {
        const double black = hasBlack ? 1.0 - SampleValue<Bytes>(sample + 3 * step) / range : 0.0;
        int red = 0;
        int green = 0;
        int blue = 0;
        ConvertInk(1.0 - SampleValue<Bytes>(sample) / range, 1.0 - SampleValue<Bytes>(sample + step) / range,
                   1.0 - SampleValue<Bytes>(sample + 2 * step) / range, black, red, green, blue);
        return Colour(ClampToByte(red), ClampToByte(green), ClampToByte(blue));
    });
}

template <int Bytes>
void WalkLab(HDC dc, const BYTE* buffer, const SampleLayout& layout, const PsdHeaderFields& header)
{
    const double range = IntPower(2.0f, header.depth);
    const double lightnessScale = range / 100.0;
    const double colourScale = range * 0.00390625;
    // What each possible sample value gives as L, and as a or b (plus 128),
    // by the conversion's own expressions; the table then does the rest.
    constexpr int kValues = 1 << (8 * Bytes);
    std::vector<std::uint8_t> lightnessOf(kValues);
    std::vector<std::uint8_t> colourIndexOf(kValues);
    for (int value = 0; value < kValues; ++value) {
        lightnessOf[static_cast<std::size_t>(value)] =
            static_cast<std::uint8_t>(static_cast<int>(value / lightnessScale));
        colourIndexOf[static_cast<std::size_t>(value)] =
            static_cast<std::uint8_t>(static_cast<int>(value / colourScale - 128.0) + 128);
    }
    const CLabTable& table = LabTable();
    const std::uint8_t* lightness = lightnessOf.data();
    const std::uint8_t* colourIndex = colourIndexOf.data();
    const std::int64_t step = layout.channelStride;
    Walk(dc, buffer, layout, header, 2 * step + layout.sampleBytes, [=, &table](const BYTE* sample) {
        int red = 0;
        int green = 0;
        int blue = 0;
        table.Convert(lightness[SampleValue<Bytes>(sample)], colourIndex[SampleValue<Bytes>(sample + step)],
                      colourIndex[SampleValue<Bytes>(sample + 2 * step)], red, green, blue);
        return Colour(red, green, blue);
    });
}

}  // namespace

bool DrawSamples(HDC dc, const BYTE* buffer, const SampleLayout& layout, const PsdHeaderFields& header,
                 const ColourTableBlock& colourData)
{
    // Only the samples that exist are read: a pixel's stored samples are the
    // high byte first, so the first byte of each is what 8-bit output keeps.
    const bool sixteenBit = header.depth == 16 && layout.sampleBytes == 2;
    const std::int64_t step = layout.channelStride;
    const std::int16_t channels = header.channels;
    switch (header.colourMode) {
        case kGreyscale:
        case kDuotone:
            // The first channel's high byte; a duotone is drawn as its grey.
            // Without any channel there is nothing to draw.
            if (channels < 1) {
                return false;
            }
            Walk(dc, buffer, layout, header, layout.sampleBytes,
                 [](const BYTE* sample) { return Colour(sample[0], sample[0], sample[0]); });
            return true;
        case kIndexed:
            if (channels >= 1 && colourData.data != nullptr && colourData.length == kColourTableBytes) {
                const BYTE* table = colourData.data;
                Walk(dc, buffer, layout, header, 1, [table](const BYTE* sample) {
                    return Colour(table[sample[0]], table[256 + sample[0]], table[512 + sample[0]]);
                });
                return true;
            }
            return false;
        case kRgb:
            if (channels >= 3) {
                Walk(dc, buffer, layout, header, 2 * step + 1, [step](const BYTE* sample) {
                    return Colour(sample[0], sample[step], sample[2 * step]);
                });
                return true;
            }
            return false;
        case kCmyk:
        case kMultichannel: {
            const bool hasBlack = channels >= 4;
            if (header.colourMode == kCmyk ? channels < 4 : channels < 3) {
                return false;
            }
            if (sixteenBit) {
                WalkInk<2>(dc, buffer, layout, header, hasBlack);
            } else {
                WalkInk<1>(dc, buffer, layout, header, hasBlack);
            }
            return true;
        }
        case kLab:
            if (channels < 3) {
                return false;
            }
            if (sixteenBit) {
                WalkLab<2>(dc, buffer, layout, header);
            } else {
                WalkLab<1>(dc, buffer, layout, header);
            }
            return true;
        default:
            return false;
    }
}

bool CPsdImageLoader::RenderPixels(const BYTE* buffer, const SampleLayout& layout)
{
    if (buffer == nullptr || m_hBitmap == nullptr) {
        return false;
    }
    const std::int16_t mode = m_header.colourMode;
    if (mode != kGreyscale && mode != kDuotone && mode != kIndexed && mode != kRgb && mode != kCmyk &&
        mode != kMultichannel && mode != kLab) {
        return false;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, m_hBitmap);
    const bool drew = DrawSamples(dc, buffer, layout, m_header, m_colourData);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return drew;
}
