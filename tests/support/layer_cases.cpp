/*
 * Builds small layered test documents from arithmetic formulas, so the same arguments give the
 * same bytes each time. PlaneOf makes the samples, the layer functions wrap them in Layer values,
 * and WithoutRealComposite turns a Case into a whole file through LayerSectionBody and PsdBuilder.
 * The depth given to the layers must match the header's, because the samples are encoded with the
 * header's depth.
 */
#include "tests/support/layer_cases.h"

namespace psdtest {

Bytes PlaneOf(int width, int height, int depth, const std::function<int(int, int)>& formula)
{
    Bytes plane;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = formula(x, y) & 0xFF;
            plane.push_back(static_cast<std::uint8_t>(value));
            // The low byte differs from the high one, so a reader that drops or swaps bytes gives
            // another value: 10 at x = 2 has the low byte 72 and is stored as 0x0A48.
            if (depth == 16) {
                plane.push_back(static_cast<std::uint8_t>(value * 7 + x));
            }
        }
    }
    return plane;
}

// The plane's number and the seed change both slope and offset, so the planes differ from each
// other: plane 0 with seed 0 is 9x + 13y, plane 1 with seed 1 is 15x + 16y + 57, both modulo 256.
std::vector<Bytes> ColourPlanes(int planes, int width, int height, int depth, int seed)
{
    std::vector<Bytes> out;
    for (int k = 0; k < planes; ++k) {
        out.push_back(PlaneOf(width, height, depth, [=](int x, int y) {
            return (x * (9 + 5 * k + seed) + y * (13 + 3 * seed) + 40 * k + 17 * seed) % 256;
        }));
    }
    return out;
}

// An opaque layer over the whole canvas.
Layer Backdrop(int planes, int depth)
{
    return PixelLayer(0, 0, kCaseHeight, kCaseWidth, ColourPlanes(planes, kCaseWidth, kCaseHeight, depth, 0));
}

// A layer reaching past the canvas's top and right, with a transparency ramp.
Layer Overlay(int planes, int depth, int seed)
{
    const int width = 28;
    const int height = 16;
    // Opaque in the first four columns, then rising. The sum passes 255 only in columns beyond the
    // canvas's right edge; within the canvas it reaches at most 40 + 22 * 7 + 15 * 3 = 239.
    const Bytes alpha =
        PlaneOf(width, height, depth, [](int x, int y) { return x < 4 ? 255 : 40 + x * 7 + y * 3; });
    return PixelLayer(-4, 6, height, width, ColourPlanes(planes, width, height, depth, seed), alpha);
}

PsdHeader Header(int colourMode, int channels, int depth)
{
    PsdHeader header;
    header.width = kCaseWidth;
    header.height = kCaseHeight;
    header.colourMode = static_cast<std::int16_t>(colourMode);
    header.channels = static_cast<std::int16_t>(channels);
    header.depth = static_cast<std::int16_t>(depth);
    return header;
}

// The file as Photoshop saves it without a composite: white image data and
// the version info saying that it is not real.
Bytes WithoutRealComposite(const Case& test)
{
    return WithoutRealComposite(test, Bytes());
}

Bytes WithoutRealComposite(const Case& test, const Bytes& sectionBlocks)
{
    const int planes = test.header.channels;
    // One plane for each channel the header declares, with every byte 255, which is also full
    // white at 16 bits.
    Planes white(static_cast<std::size_t>(planes),
                 Bytes(static_cast<std::size_t>(test.header.width) * static_cast<std::size_t>(test.header.height) *
                           static_cast<std::size_t>(test.header.depth / 8),
                       255));
    Bytes section = LayerSectionBody(test.layers, test.header.depth);
    section.insert(section.end(), sectionBlocks.begin(), sectionBlocks.end());
    return PsdBuilder(test.header)
        .Resource(VersionInfoBlock(false))
        .LayerSection(section)
        .RawImage(white)
        .Build();
}

// Has no channels and an empty rectangle. As layers run from the bottom up, it goes before the
// group's layers and the matching Folder after them.
Layer GroupEnd()
{
    Layer end;
    end.sectionType = 3;
    end.hidden = true;
    end.name = "</Layer group>";
    return end;
}

Layer Folder(const std::string& mode, std::uint8_t opacity, int type)
{
    Layer folder;
    folder.sectionType = type;
    folder.blendMode = mode;
    folder.sectionBlendMode = mode;
    folder.opacity = opacity;
    folder.name = "group";
    return folder;
}

LayerMask Mask(int top, int left, int bottom, int right, std::uint8_t defaultColour, std::uint8_t flags)
{
    LayerMask mask{top, left, bottom, right, defaultColour, flags, Bytes()};
    // Always 8-bit samples, so the mask suits documents of depth 8. The density stays unset, and
    // no mask parameters are written.
    mask.samples = PlaneOf(right - left, bottom - top, 8, [](int x, int y) { return x * 23 + y * 9; });
    return mask;
}

std::vector<Layer> TwoLayers()
{
    return {Backdrop(3, 8), Overlay(3, 8)};
}

}  // namespace psdtest
