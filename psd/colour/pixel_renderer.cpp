// The pixel renderer: every pixel of the sample buffer, converted from the
// file's colour mode to RGB, set into the target bitmap through a memory
// device context, row by row from the top.

#include "psd/colour/pixel_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "psd/colour/colour_tables.h"
#include "psd/colour/lab_colour_cache.h"
#include "psd/colour_conversions.h"
#include "psd/colour_modes.h"
#include "psd/psd_image_loader.h"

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

// An offset between samples of the buffer, which exists in memory, so that it
// fits a pointer difference: the walks step by these, and on a 32-bit build
// a 64-bit step costs two registers and a carry in every loop.
std::ptrdiff_t Step(std::int64_t offset)
{
    return static_cast<std::ptrdiff_t>(offset);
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

// The pixels a walk visits: `pixels` of them from the first pixel of row
// `firstRow`, whose samples the buffer starts with.
struct PixelRows {
    int firstRow;
    std::int64_t pixels;
};

PixelRows WholePicture(const PsdHeaderFields& header)
{
    return {0, std::int64_t{header.width} * header.height};
}

// Visits min(rows.pixels, readable) pixels in buffer order, top row first,
// and sets each to the colour `colourOf` works out from its samples.
template <typename ColourOf>
void Walk(const CPixelStore& shared, const BYTE* buffer, const SampleLayout& layout,
          const PsdHeaderFields& header, const PixelRows& rows, std::int64_t reach, ColourOf colourOf)
{
    // A copy of its own that nothing else can reach, so that the compiler
    // keeps it in registers through the loop, SetPixel calls and all.
    const CPixelStore store = shared;
    std::int64_t left = std::min(rows.pixels, ReadablePixels(layout, reach));
    const int width = header.width;
    const std::ptrdiff_t stride = Step(layout.pixelStride);
    const BYTE* sample = buffer;
    if (width <= 0) {
        // Every pixel starts a new row.
        for (int y = rows.firstRow; left > 0; --left, ++y, sample += stride) {
            store.SetPixel(0, y, colourOf(sample));
        }
        return;
    }
    // Row by row, so that the inner loop is a plain run over one row.
    for (int y = rows.firstRow; left > 0; ++y) {
        const int row = static_cast<int>(std::min<std::int64_t>(width, left));
        // Four pixels a trip: the loop's own count and branch are a
        // noticeable part of so short a body.
#pragma GCC unroll 4
        for (int x = 0; x < row; ++x, sample += stride) {
            store.SetPixel(x, y, colourOf(sample));
        }
        left -= row;
    }
}

// Walk's order and colours, for conversions that are cheaper a run at a time
// or that store to memory of their own (a cache): the colours of a run of up
// to 1024 pixels of a row are worked out first, by `colourRun(first sample,
// count, colours)`, then set. The SetPixel loop then has nothing in it that
// could change the store, so the compiler keeps the store in registers,
// and a run over planar samples can be worked out many pixels at once.
template <typename ColourRun>
void WalkInRuns(const CPixelStore& shared, const BYTE* buffer, const SampleLayout& layout,
                const PsdHeaderFields& header, const PixelRows& rows, std::int64_t reach, ColourRun colourRun)
{
    const CPixelStore store = shared;  // as in Walk
    const int width = header.width;
    if (width <= 0) {
        Walk(store, buffer, layout, header, rows, reach, [&colourRun](const BYTE* sample) {
            COLORREF colour = 0;
            colourRun(sample, 1, &colour);
            return colour;
        });
        return;
    }
    constexpr int kRun = 1024;
    COLORREF colours[kRun];
    std::int64_t left = std::min(rows.pixels, ReadablePixels(layout, reach));
    const std::ptrdiff_t stride = Step(layout.pixelStride);
    const BYTE* sample = buffer;
    for (int y = rows.firstRow; left > 0; ++y) {
        const int row = static_cast<int>(std::min<std::int64_t>(width, left));
        for (int start = 0; start < row; start += kRun) {
            const int count = std::min(kRun, row - start);
            colourRun(sample, count, colours);
            sample += count * stride;
#pragma GCC unroll 4  // as in Walk
            for (int i = 0; i < count; ++i) {
                store.SetPixel(start + i, y, colours[i]);
            }
        }
        left -= row;
    }
}

// RGB a run at a time where the layout is one the loader makes, so that the
// colours are put together many pixels at a time: planes of 8- or 16-bit
// samples (the high byte of each drawn), or the high bytes of 16-bit samples
// side by side. Any other layout is walked pixel by pixel.
template <int Stride, bool Interleaved>
void RgbRun(const BYTE* red, std::ptrdiff_t step, int count, COLORREF* colours)
{
    const BYTE* green = red + (Interleaved ? 1 : step);
    const BYTE* blue = green + (Interleaved ? 1 : step);
    for (int i = 0; i < count; ++i) {
        colours[i] = Colour(red[Stride * i], green[Stride * i], blue[Stride * i]);
    }
}

void WalkRgb(const CPixelStore& store, const BYTE* buffer, const SampleLayout& layout,
             const PsdHeaderFields& header, const PixelRows& rows, std::int64_t reach)
{
    const std::ptrdiff_t step = Step(layout.channelStride);
    const auto walkRuns = [&](auto run) {
        WalkInRuns(store, buffer, layout, header, rows, reach,
                   [run, step](const BYTE* first, int count, COLORREF* colours) {
                       run(first, step, count, colours);
                   });
    };
    if (layout.pixelStride == 1) {
        walkRuns(RgbRun<1, false>);
    } else if (layout.pixelStride == 2 && layout.sampleBytes == 2) {
        walkRuns(RgbRun<2, false>);
    } else if (layout.pixelStride == 3 && step == 1) {
        walkRuns(RgbRun<3, true>);
    } else {
        Walk(store, buffer, layout, header, rows, reach,
             [step](const BYTE* sample) { return Colour(sample[0], sample[step], sample[2 * step]); });
    }
}

// A big-endian 16-bit sample.
std::uint32_t Sample16(const BYTE* sample)
{
    std::uint16_t stored = 0;
    std::memcpy(&stored, sample, sizeof stored);
    return __builtin_bswap16(stored);
}

// The ink rule at depths 8 and 16 in integers. Every step of ConvertInk is
// exact in double there: with n the depth, the fractions 1 - s / 2^n and
// 1 - k / 2^n are multiples of 2^-n, the coverage k' + (1 - k') c' is
// 1 - k s / 2^2n exactly, and 255 times that plus 0.5 needs at most 41 bits.
// So floor((1 - coverage) * 255 + 0.5) is, as integers,
// (255 k s + 2^(2n-1)) >> 2n, with k the black sample (2^n when there is no
// black ink) and s the colour sample; no clamp is needed, as 255 k s < 255
// 2^2n. At depth 8 that fits 32 bits as it stands.
int InkChannel8(std::uint32_t black, std::uint32_t sample)
{
    return static_cast<int>((255u * black * sample + (1u << 15)) >> 16);
}

// At depth 16 the sum is split at bit 16 so that 32 bits do: with
// t = k s = t1 2^16 + t0, (255 t + 2^31) >> 32 is
// (255 t1 + ((255 t0 + 2^31) >> 16)) >> 16. Without black ink (k = 2^16) it
// is (255 s + 2^15) >> 16.
int InkChannel16(std::uint32_t black, std::uint32_t sample)
{
    const std::uint32_t product = black * sample;
    return static_cast<int>((255u * (product >> 16) + ((255u * (product & 0xFFFFu) + (1u << 31)) >> 16)) >>
                            16);
}

int InkChannel16WithoutBlack(std::uint32_t sample)
{
    return static_cast<int>((255u * sample + (1u << 15)) >> 16);
}

// A run of ink pixels from planar samples (`Bytes` apart, one plane `step`
// after another): plain loops over the planes, which the compiler works out
// several pixels at a time.
template <int Bytes, bool HasBlack>
void InkRun(const BYTE* cyan, std::ptrdiff_t step, int count, COLORREF* colours)
{
    const BYTE* magenta = cyan + step;
    const BYTE* yellow = magenta + step;
    // Without black ink there is no fourth plane, and no pointer is made past the buffer.
    const BYTE* black = HasBlack ? yellow + step : yellow;
    for (int i = 0; i < count; ++i) {
        if constexpr (Bytes == 1) {
            const std::uint32_t k = HasBlack ? black[i] : 256u;
            colours[i] =
                Colour(InkChannel8(k, cyan[i]), InkChannel8(k, magenta[i]), InkChannel8(k, yellow[i]));
        } else if constexpr (HasBlack) {
            const std::uint32_t k = Sample16(black + 2 * i);
            colours[i] =
                Colour(InkChannel16(k, Sample16(cyan + 2 * i)), InkChannel16(k, Sample16(magenta + 2 * i)),
                       InkChannel16(k, Sample16(yellow + 2 * i)));
        } else {
            colours[i] = Colour(InkChannel16WithoutBlack(Sample16(cyan + 2 * i)),
                                InkChannel16WithoutBlack(Sample16(magenta + 2 * i)),
                                InkChannel16WithoutBlack(Sample16(yellow + 2 * i)));
        }
    }
}

template <int Bytes>
void WalkInk(const CPixelStore& store, const BYTE* buffer, const SampleLayout& layout,
             const PsdHeaderFields& header, const PixelRows& rows, std::int64_t reach, bool hasBlack)
{
    const std::ptrdiff_t step = Step(layout.channelStride);
    if (header.depth == 8 * Bytes && layout.pixelStride == Bytes) {
        // Planar samples at depth 8 or 16: the integer rule, a run at a time.
        WalkInRuns(store, buffer, layout, header, rows, reach,
                   [hasBlack, step](const BYTE* first, int count, COLORREF* colours) {
                       if (hasBlack) {
                           InkRun<Bytes, true>(first, step, count, colours);
                       } else {
                           InkRun<Bytes, false>(first, step, count, colours);
                       }
                   });
        return;
    }
    const double range = IntPower(2.0f, header.depth);
    Walk(store, buffer, layout, header, rows, reach, [=](const BYTE* sample) {
        const double black = hasBlack ? 1.0 - SampleValue<Bytes>(sample + 3 * step) / range : 0.0;
        int red = 0;
        int green = 0;
        int blue = 0;
        ConvertInk(1.0 - SampleValue<Bytes>(sample) / range, 1.0 - SampleValue<Bytes>(sample + step) / range,
                   1.0 - SampleValue<Bytes>(sample + 2 * step) / range, black, red, green, blue);
        return Colour(ClampToByte(red), ClampToByte(green), ClampToByte(blue));
    });
}

// A run of Lab pixels in two passes over the colour buffer: every pixel's
// probe first, then every probe's colour in place.
template <typename ProbeOf>
void LabRun(CLabColourCache& cache, const BYTE* lightness, std::ptrdiff_t step, int count, COLORREF* colours,
            ProbeOf probeOf)
{
    const BYTE* a = lightness + step;
    const BYTE* b = a + step;
    for (int i = 0; i < count; ++i) {
        colours[i] = probeOf(lightness, a, b, i);
    }
    cache.ColoursOf(colours, count);
}

// At depths 8 and 16 the conversion's indices are plain arithmetic on the
// samples, which the compiler works out several pixels at a time: L is
// floor(100 s / 2^n) (the divisions by 2.56 and 655.36 never round across an
// integer, as the tests check for every sample), a + 128 is the sample at
// depth 8, and at depth 16 (int)(s / 256.0 - 128.0) truncates toward zero,
// so that below 32768 it rounds up.
std::uint32_t ColourIndex16(std::uint32_t sample)
{
    return sample >= 32768u ? sample >> 8 : 128u - ((32768u - sample) >> 8);
}

template <int Bytes>
std::uint32_t PlanarLabProbe(const BYTE* lightness, const BYTE* a, const BYTE* b, int i)
{
    if constexpr (Bytes == 1) {
        return CLabColourCache::Probe((lightness[i] * 100u) >> 8, a[i], b[i]);
    } else {
        return CLabColourCache::Probe((Sample16(lightness + 2 * i) * 100u) >> 16,
                                      ColourIndex16(Sample16(a + 2 * i)), ColourIndex16(Sample16(b + 2 * i)));
    }
}

template <int Bytes>
void WalkLab(const CPixelStore& store, const BYTE* buffer, const SampleLayout& layout,
             const PsdHeaderFields& header, const PixelRows& rows, std::int64_t reach,
             CLabColourCache* sharedCache)
{
    const std::ptrdiff_t step = Step(layout.channelStride);
    if (header.depth == 8 * Bytes && layout.pixelStride == Bytes) {
        // A cache of the caller's lives on from one band to the next.
        std::unique_ptr<CLabColourCache> ownCache;
        if (sharedCache == nullptr) {
            ownCache = std::make_unique<CLabColourCache>(LabTable());
        }
        CLabColourCache& cache = sharedCache != nullptr ? *sharedCache : *ownCache;
        WalkInRuns(store, buffer, layout, header, rows, reach,
                   [&cache, step](const BYTE* first, int count, COLORREF* colours) {
                       LabRun(cache, first, step, count, colours, PlanarLabProbe<Bytes>);
                   });
        return;
    }
    // Any other layout (none that the loader makes): the formulas themselves,
    // pixel by pixel.
    const double range = IntPower(2.0f, header.depth);
    const double lightnessScale = range / 100.0;
    const double colourScale = range * 0.00390625;
    Walk(store, buffer, layout, header, rows, reach, [=](const BYTE* sample) {
        int red = 0;
        int green = 0;
        int blue = 0;
        ConvertLab(static_cast<int>(SampleValue<Bytes>(sample) / lightnessScale),
                   static_cast<int>(SampleValue<Bytes>(sample + step) / colourScale - 128.0),
                   static_cast<int>(SampleValue<Bytes>(sample + 2 * step) / colourScale - 128.0), red, green,
                   blue);
        return Colour(ClampToByte(red), ClampToByte(green), ClampToByte(blue));
    });
}

// Whether the mode's rule draws this image, and how many bytes from a
// pixel's start it reads (`reach`), so that no pixel is read past the buffer.
bool RuleReach(const SampleLayout& layout, const PsdHeaderFields& header, const ColourTableBlock& colourData,
               std::int64_t& reach)
{
    // The loader draws depths 8 and 16 only; the rules' scaling is not
    // meant for others.
    if (header.depth != 8 && header.depth != 16) {
        return false;
    }
    const std::int64_t step = layout.channelStride;
    const std::int16_t channels = header.channels;
    switch (header.colourMode) {
        case kGreyscale:
        case kDuotone:
            // Without any channel there is nothing to draw.
            reach = layout.sampleBytes;
            return channels >= 1;
        case kIndexed:
            reach = 1;
            return channels >= 1 && colourData.length == kColourTableBytes;
        case kRgb:
            reach = 2 * step + 1;
            return channels >= 3;
        case kCmyk:
        case kMultichannel:
            reach = (channels >= 4 ? 3 : 2) * step + layout.sampleBytes;
            return header.colourMode == kCmyk ? channels >= 4 : channels >= 3;
        case kLab:
            reach = 2 * step + layout.sampleBytes;
            return channels >= 3;
        default:
            return false;
    }
}

bool DrawPixelRows(const CPixelStore& store, const BYTE* buffer, const SampleLayout& layout,
                   const PsdHeaderFields& header, const ColourTableBlock& colourData, const PixelRows& rows,
                   CLabColourCache* labCache)
{
    std::int64_t reach = 0;
    if (!RuleReach(layout, header, colourData, reach)) {
        return false;
    }
    // Only the samples that exist are read: a pixel's stored samples are the
    // high byte first, so the first byte of each is what 8-bit output keeps.
    const bool sixteenBit = header.depth == 16 && layout.sampleBytes == 2;
    switch (header.colourMode) {
        case kGreyscale:
        case kDuotone:
            // The first channel's high byte; a duotone is drawn as its grey.
            Walk(store, buffer, layout, header, rows, reach,
                 [](const BYTE* sample) { return Colour(sample[0], sample[0], sample[0]); });
            return true;
        case kIndexed: {
            // The table's red, green and blue planes joined once into one
            // colour per index: one lookup per pixel instead of three.
            COLORREF colours[256];
            for (int index = 0; index < 256; ++index) {
                colours[index] =
                    Colour(colourData.At(index), colourData.At(256 + index), colourData.At(512 + index));
            }
            Walk(store, buffer, layout, header, rows, reach,
                 [&colours](const BYTE* sample) { return colours[sample[0]]; });
            return true;
        }
        case kRgb:
            WalkRgb(store, buffer, layout, header, rows, reach);
            return true;
        case kCmyk:
        case kMultichannel: {
            const bool hasBlack = header.channels >= 4;
            if (sixteenBit) {
                WalkInk<2>(store, buffer, layout, header, rows, reach, hasBlack);
            } else {
                WalkInk<1>(store, buffer, layout, header, rows, reach, hasBlack);
            }
            return true;
        }
        case kLab:
            if (sixteenBit) {
                WalkLab<2>(store, buffer, layout, header, rows, reach, labCache);
            } else {
                WalkLab<1>(store, buffer, layout, header, rows, reach, labCache);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

bool DrawSamples(const CPixelStore& store, const BYTE* buffer, const SampleLayout& layout,
                 const PsdHeaderFields& header, const ColourTableBlock& colourData)
{
    return DrawPixelRows(store, buffer, layout, header, colourData, WholePicture(header), nullptr);
}

bool DrawSampleRows(const CPixelStore& store, const BYTE* band, const SampleLayout& layout,
                    const PsdHeaderFields& header, const ColourTableBlock& colourData, int firstRow,
                    int rowCount, CLabColourCache* labCache)
{
    if (header.width <= 0 || rowCount <= 0) {
        return false;
    }
    return DrawPixelRows(store, band, layout, header, colourData,
                         {firstRow, std::int64_t{rowCount} * header.width}, labCache);
}

std::int64_t PixelsDrawn(const SampleLayout& layout, const PsdHeaderFields& header,
                         const ColourTableBlock& colourData)
{
    std::int64_t reach = 0;
    if (!RuleReach(layout, header, colourData, reach)) {
        return 0;
    }
    return std::max<std::int64_t>(0, std::min(WholePicture(header).pixels, ReadablePixels(layout, reach)));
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
    const bool drew = DrawSamples(CPixelStore(dc), buffer, layout, m_header, m_colourData);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return drew;
}
