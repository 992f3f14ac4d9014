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

// Walk's order and colours for conversions that store to memory of their
// own (a cache) or may call out of line: a chunk of a row's colours is worked
// out first, then set, so that the SetPixel loop itself has nothing in it
// that could change the surface and the compiler keeps the surface in
// registers there.
template <typename ColourOf>
void WalkInChunks(HDC dc, const BYTE* buffer, const SampleLayout& layout, const PsdHeaderFields& header,
                  std::int64_t reach, ColourOf colourOf)
{
    const int width = header.width;
    if (width <= 0) {
        Walk(dc, buffer, layout, header, reach, colourOf);
        return;
    }
    constexpr int kChunk = 1024;
    COLORREF colours[kChunk];
    std::int64_t left = std::min(std::int64_t{width} * header.height, ReadablePixels(layout, reach));
    const std::int64_t stride = layout.pixelStride;
    const BYTE* sample = buffer;
    for (int y = 0; left > 0; ++y) {
        const int row = static_cast<int>(std::min<std::int64_t>(width, left));
        for (int start = 0; start < row; start += kChunk) {
            const int count = std::min(kChunk, row - start);
            for (int i = 0; i < count; ++i, sample += stride) {
                colours[i] = colourOf(sample);
            }
            for (int i = 0; i < count; ++i) {
                SetPixel(dc, start + i, y, colours[i]);
            }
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
    if constexpr (Bytes == 2) {
        if (range == 65536.0) {
            // At depth 16 every step of ConvertInk is exact in double: the
            // fractions are multiples of 2^-16, their product a multiple of
            // 2^-32 below 1, and 255 times that plus 0.5 needs 41 bits. So
            // floor((1 - coverage) * 255 + 0.5) is, as integers, with k the
            // black sample (65536 for no black ink) and s the colour sample,
            // floor(255 * k * s / 2^32 + 1/2) -- no rounding anywhere.
            Walk(dc, buffer, layout, header, reach, [=](const BYTE* sample) {
                const std::uint64_t black =
                    hasBlack ? static_cast<std::uint64_t>(SampleValue<2>(sample + 3 * step)) : 65536u;
                const auto channel = [black](int value) {
                    return static_cast<int>(
                        (255u * black * static_cast<std::uint64_t>(value) + (1ull << 31)) >> 32);
                };
                return Colour(channel(SampleValue<2>(sample)), channel(SampleValue<2>(sample + step)),
                              channel(SampleValue<2>(sample + 2 * step)));
            });
            return;
        }
    }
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

// The Lab table's colours of the (L, a, b) index triples met so far, in a
// direct-mapped cache: pictures repeat their colours (flat areas, gradients,
// noise of a few levels), and a hit is one lookup where the table takes two
// scattered loads from its 1.2 MB and three encodings. A miss asks the table
// and keeps the answer, so the colours are the table's whatever the hit rate.
class CLabColourMemo {
   public:
    explicit CLabColourMemo(const CLabTable& table) : m_table(table), m_entries(kEntries, Entry{0, 0}) {}

    COLORREF ColourOf(int lightness, int aIndex, int bIndex)
    {
        // lightness < 128, aIndex and bIndex < 256: the key has 23 bits, and
        // the top bit marks a filled entry.
        const auto key = static_cast<std::uint32_t>(lightness << 16 | aIndex << 8 | bIndex) | kFilled;
        Entry& entry = m_entries[(key * 0x9E3779B1u) >> (32 - kIndexBits)];
        if (entry.key == key) {
            return entry.colour;
        }
        int red = 0;
        int green = 0;
        int blue = 0;
        m_table.Convert(lightness, aIndex, bIndex, red, green, blue);
        entry = Entry{key, Colour(red, green, blue)};
        return entry.colour;
    }

   private:
    static constexpr int kIndexBits = 15;
    static constexpr std::size_t kEntries = std::size_t{1} << kIndexBits;  // 256 KiB, within L2
    static constexpr std::uint32_t kFilled = 0x80000000u;

    struct Entry {
        std::uint32_t key;
        COLORREF colour;
    };

    const CLabTable& m_table;
    std::vector<Entry> m_entries;
};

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
    CLabColourMemo memo(LabTable());
    const std::uint8_t* lightness = lightnessOf.data();
    const std::uint8_t* colourIndex = colourIndexOf.data();
    const std::int64_t step = layout.channelStride;
    WalkInChunks(dc, buffer, layout, header, 2 * step + layout.sampleBytes,
                 [&memo, lightness, colourIndex, step](const BYTE* sample) {
                     return memo.ColourOf(lightness[SampleValue<Bytes>(sample)],
                                          colourIndex[SampleValue<Bytes>(sample + step)],
                                          colourIndex[SampleValue<Bytes>(sample + 2 * step)]);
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
                // The table's red, green and blue planes joined once into one
                // colour per index: one lookup per pixel instead of three.
                const BYTE* table = colourData.data;
                COLORREF colours[256];
                for (int index = 0; index < 256; ++index) {
                    colours[index] = Colour(table[index], table[256 + index], table[512 + index]);
                }
                Walk(dc, buffer, layout, header, 1,
                     [&colours](const BYTE* sample) { return colours[sample[0]]; });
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
