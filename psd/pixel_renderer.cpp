// The pixel renderer: every pixel of the sample buffer, converted from the
// file's colour mode to RGB, set into the target bitmap through a memory
// device context, row by row from the top.

#include <algorithm>

#include "psd/colour_conversions.h"
#include "psd/colour_modes.h"
#include "psd/psd_image_loader.h"
#include "psd/sample_layout.h"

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
    const std::int64_t pixels =
        std::min(std::int64_t{header.width} * header.height, ReadablePixels(layout, reach));
    const int width = header.width;
    int x = 0;
    int y = 0;
    const BYTE* sample = buffer;
    for (std::int64_t i = 0; i < pixels; ++i, sample += layout.pixelStride) {
        SetPixel(dc, x, y, colourOf(sample));
        if (++x >= width) {
            x = 0;
            ++y;
        }
    }
}

template <int Bytes>
void WalkInk(HDC dc, const BYTE* buffer, const SampleLayout& layout, const PsdHeaderFields& header,
             bool hasBlack)
{
    const double range = IntPower(2.0f, header.depth);
    const std::int64_t step = layout.sampleBytes;
    Walk(dc, buffer, layout, header, (hasBlack ? 4 : 3) * step, [=](const BYTE* sample) {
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
    const std::int64_t step = layout.sampleBytes;
    Walk(dc, buffer, layout, header, 3 * step, [=](const BYTE* sample) {
        const int lightness = static_cast<int>(SampleValue<Bytes>(sample) / lightnessScale);
        const int a = static_cast<int>(SampleValue<Bytes>(sample + step) / colourScale - 128.0);
        const int b = static_cast<int>(SampleValue<Bytes>(sample + 2 * step) / colourScale - 128.0);
        int red = 0;
        int green = 0;
        int blue = 0;
        ConvertLab(lightness, a, b, red, green, blue);
        return Colour(ClampToByte(red), ClampToByte(green), ClampToByte(blue));
    });
}

}  // namespace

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

    // Only the samples that exist are read: a pixel's stored samples are the
    // high byte first, so the first byte of each is what 8-bit output keeps.
    const bool sixteenBit = m_header.depth == 16 && layout.sampleBytes == 2;
    const std::int64_t step = layout.sampleBytes;
    const std::int16_t channels = m_header.channels;
    bool drew = false;
    switch (mode) {
        case kGreyscale:
        case kDuotone:
            // The first channel's high byte; a duotone is drawn as its grey.
            Walk(dc, buffer, layout, m_header, step,
                 [](const BYTE* sample) { return Colour(sample[0], sample[0], sample[0]); });
            drew = true;
            break;
        case kIndexed:
            if (m_colourData.data != nullptr && m_colourData.length == kColourTableBytes) {
                const BYTE* table = m_colourData.data;
                Walk(dc, buffer, layout, m_header, 1, [table](const BYTE* sample) {
                    return Colour(table[sample[0]], table[256 + sample[0]], table[512 + sample[0]]);
                });
                drew = true;
            }
            break;
        case kRgb:
            if (channels >= 3) {
                Walk(dc, buffer, layout, m_header, 2 * step + 1, [step](const BYTE* sample) {
                    return Colour(sample[0], sample[step], sample[2 * step]);
                });
                drew = true;
            }
            break;
        case kCmyk:
        case kMultichannel: {
            const bool hasBlack = channels >= 4;
            if (mode == kCmyk ? channels >= 4 : channels >= 3) {
                if (sixteenBit) {
                    WalkInk<2>(dc, buffer, layout, m_header, hasBlack);
                } else {
                    WalkInk<1>(dc, buffer, layout, m_header, hasBlack);
                }
                drew = true;
            }
            break;
        }
        case kLab:
            if (channels >= 3) {
                if (sixteenBit) {
                    WalkLab<2>(dc, buffer, layout, m_header);
                } else {
                    WalkLab<1>(dc, buffer, layout, m_header);
                }
                drew = true;
            }
            break;
        default:
            break;
    }

    SelectObject(dc, previous);
    DeleteDC(dc);
    return drew;
}
