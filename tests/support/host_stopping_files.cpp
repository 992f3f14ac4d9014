#include "tests/support/host_stopping_files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "psd/colour_modes.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"

namespace psdtest {
namespace {

// An RGB document drawn from its layers: white run-length image data (a few
// bytes a row) and the version info saying that it is not real.
Bytes FromLayers(int width, int height, const std::vector<Layer>& layers)
{
    const PsdHeader header{3, height, width, 8, kRgb};
    const Planes white(3, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255));
    return PsdBuilder(header)
        .Resource(VersionInfoBlock(false))
        .LayerSection(LayerSectionBody(layers, 8))
        .RunLengthImage(white)
        .Build();
}

}  // namespace

// 32 x 48: an opaque ground, and a partly transparent layer on rows 20 to
// 48 whose ZIP mask covers rows 0 to 48, so that the mask's stream holds
// rows above any the layer asks for.
Bytes ZipMaskAboveItsLayer()
{
    constexpr int kWidth = 32, kHeight = 48, kTop = 20;
    const Layer ground = PixelLayer(0, 0, kHeight, kWidth, ColourPlanes(3, kWidth, kHeight, 8, 7));
    const Bytes alpha = PlaneOf(kWidth, kHeight - kTop, 8, [](int x, int y) { return 90 + x * 5 + y * 3; });
    Layer layer =
        PixelLayer(kTop, 0, kHeight - kTop, kWidth, ColourPlanes(3, kWidth, kHeight - kTop, 8, 1), alpha);
    layer.compression = ChannelCompression::kZip;
    layer.hasMask = true;
    layer.mask = Mask(0, 0, kHeight, kWidth, 60);
    layer.mask.samples = PlaneOf(kWidth, kHeight, 8, [](int x, int y) { return 30 + x * 11 + y * 7; });
    return FromLayers(kWidth, kHeight, {ground, layer});
}

// A thousand records without channels, each over the whole 1000 x 1000
// canvas in hue at half opacity: about 46 bytes a record, far more work than
// the file's size allows, refused with the white picture.
Bytes ThousandEmptyHueLayers()
{
    Layer empty;
    empty.bottom = 1000;
    empty.right = 1000;
    empty.blendMode = "hue ";
    empty.opacity = 128;
    empty.name = "e";
    return FromLayers(1000, 1000, std::vector<Layer>(1000, empty));
}

// The 26-byte header of a 4 x 4 RGB picture, a colour mode data length of
// 2 GiB - 1, and 32 bytes: the file ends inside the colour data.
Bytes ColourDataClaiming2GiB()
{
    Bytes header = PsdBuilder(PsdHeader{3, 4, 4, 8, kRgb}).Build();
    header.resize(26);
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(200 - i);
    }
    return Concat({header, Be32(0x7FFFFFFF), data});
}

}  // namespace psdtest
