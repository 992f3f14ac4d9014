// Small PSD files that the orvane-cli tests load, one per kind of outcome.
#pragma once

#include "tests/support/psd_builder.h"

namespace clitest {

using psdtest::Bytes;

// 5 x 3 RGB, 8 bits, run-length encoded, 72 pixels per inch.
inline Bytes RgbFile()
{
    const psdtest::PsdHeader header{3, 3, 5, 8, 3};
    return psdtest::PsdBuilder(header)
        .Resource(psdtest::ResolutionBlock(72, 72))
        .RunLengthImage(psdtest::PatternPlanes(3, 5, 3, 8))
        .Build();
}

// 3 x 2 greyscale, 16 bits, raw, with no resolution resource.
inline Bytes Grey16File()
{
    const psdtest::PsdHeader header{1, 2, 3, 16, 1};
    return psdtest::PsdBuilder(header).RawImage(psdtest::PatternPlanes(1, 3, 2, 16)).Build();
}

// 4 x 2 indexed with its 768-byte colour table and an indexed colour count of 200.
inline Bytes IndexedFile()
{
    Bytes table(768);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i * 7);
    }
    const psdtest::PsdHeader header{1, 2, 4, 8, 2};
    return psdtest::PsdBuilder(header)
        .ColourData(table)
        .Resource(psdtest::ResourceBlock(1046, psdtest::Be16(200)))
        .RawImage(psdtest::PatternPlanes(1, 4, 2, 8))
        .Build();
}

// A 7 x 5 RGB image, so that bitmap rows need padding, at the given resolution.
inline Bytes OddRgbFile(std::int16_t horizontalPerInch, std::int16_t verticalPerInch)
{
    const psdtest::PsdHeader header{3, 5, 7, 8, 3};
    return psdtest::PsdBuilder(header)
        .Resource(psdtest::ResolutionBlock(horizontalPerInch, verticalPerInch))
        .RawImage(psdtest::PatternPlanes(3, 7, 5, 8))
        .Build();
}

inline Bytes OddRgbFile(std::int16_t pixelsPerInch)
{
    return OddRgbFile(pixelsPerInch, pixelsPerInch);
}

// 4 x 4 CMYK, 16 bits, run-length encoded.
inline Bytes Cmyk16File()
{
    const psdtest::PsdHeader header{4, 4, 4, 16, 4};
    return psdtest::PsdBuilder(header).RunLengthImage(psdtest::PatternPlanes(4, 4, 4, 16)).Build();
}

// A good header whose image data is ZIP-compressed.
inline Bytes ZipFile()
{
    const psdtest::PsdHeader header{3, 3, 5, 8, 3};
    return psdtest::PsdBuilder(header).ImageData(psdtest::Be16(2)).Build();
}

// A raw RGB image one byte short: it loads with PSD_OK and draws nothing.
inline Bytes ShortRawFile()
{
    const psdtest::PsdHeader header{3, 3, 5, 8, 3};
    Bytes file = psdtest::PsdBuilder(header).RawImage(psdtest::PatternPlanes(3, 5, 3, 8)).Build();
    file.pop_back();
    return file;
}

// An RGB picture whose left half is pure red and right half pure blue,
// run-length encoded.
inline Bytes HalvesFile(std::int32_t width, std::int32_t height)
{
    psdtest::Planes planes(3, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const auto at =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            planes[x < width / 2 ? 0 : 2][at] = 255;
        }
    }
    const psdtest::PsdHeader header{3, height, width, 8, 3};
    return psdtest::PsdBuilder(header).RunLengthImage(planes).Build();
}

// A wide, very thin RGB picture: gradients across, 8 bits, raw.
inline Bytes ThinFile(std::int32_t width, std::int32_t height)
{
    psdtest::Planes planes(3);
    for (std::int32_t c = 0; c < 3; ++c) {
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                planes[static_cast<std::size_t>(c)].push_back(
                    static_cast<std::uint8_t>((x * (c + 1) + y * 17) & 0xFF));
            }
        }
    }
    const psdtest::PsdHeader header{3, height, width, 8, 3};
    return psdtest::PsdBuilder(header).RawImage(planes).Build();
}

inline Bytes NotPsdFile()
{
    return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0};
}

}  // namespace clitest
