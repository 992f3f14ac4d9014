// Writes the pixbuf module's test files into a directory: every fixture of
// the loader's test set (each colour mode, 8 and 16 bits, raw and run-length)
// and the outcomes a client must be told apart: a 1 x 1 picture, one large
// enough for the banded paths, a file the loader refuses (ZIP data, one bit
// compression), ones that load but draw nothing, one larger than a small
// memory budget, and files that once stopped or swamped their host: a ZIP
// mask reaching above its layer, a thousand empty hue layers over the
// canvas, and colour mode data claiming 2 GiB in a 62-byte file.

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "psd/colour_modes.h"
#include "tests/support/fixture_set.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"

namespace {

using psdtest::Bytes;
using psdtest::PsdBuilder;
using psdtest::PsdHeader;

// An RGB document drawn from its layers: white run-length image data (a few
// bytes a row) and the version info saying that it is not real.
Bytes FromLayers(int width, int height, const std::vector<psdtest::Layer>& layers)
{
    const PsdHeader header{3, height, width, 8, kRgb};
    const psdtest::Planes white(3, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255));
    return PsdBuilder(header)
        .Resource(psdtest::VersionInfoBlock(false))
        .LayerSection(psdtest::LayerSectionBody(layers, 8))
        .RunLengthImage(white)
        .Build();
}

// 32 x 48: an opaque ground, and a partly transparent layer on rows 20 to
// 48 whose ZIP mask covers rows 0 to 48, so that the mask's stream holds
// rows above any the layer asks for.
Bytes ZipMaskAboveItsLayer()
{
    constexpr int kWidth = 32, kHeight = 48, kTop = 20;
    const psdtest::Layer ground = psdtest::PixelLayer(0, 0, kHeight, kWidth, psdtest::ColourPlanes(3, kWidth, kHeight, 8, 7));
    const Bytes alpha = psdtest::PlaneOf(kWidth, kHeight - kTop, 8, [](int x, int y) { return 90 + x * 5 + y * 3; });
    psdtest::Layer layer =
        psdtest::PixelLayer(kTop, 0, kHeight - kTop, kWidth, psdtest::ColourPlanes(3, kWidth, kHeight - kTop, 8, 1), alpha);
    layer.compression = psdtest::ChannelCompression::kZip;
    layer.hasMask = true;
    layer.mask = psdtest::Mask(0, 0, kHeight, kWidth, 60);
    layer.mask.samples = psdtest::PlaneOf(kWidth, kHeight, 8, [](int x, int y) { return 30 + x * 11 + y * 7; });
    return FromLayers(kWidth, kHeight, {ground, layer});
}

// A thousand records without channels, each over the whole 1000 x 1000
// canvas in hue at half opacity: about 46 bytes a record, far more work than
// the file's size allows, refused with the white picture.
Bytes ThousandEmptyHueLayers()
{
    psdtest::Layer empty;
    empty.bottom = 1000;
    empty.right = 1000;
    empty.blendMode = "hue ";
    empty.opacity = 128;
    empty.name = "e";
    return FromLayers(1000, 1000, std::vector<psdtest::Layer>(1000, empty));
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
    return psdtest::Concat({header, psdtest::Be32(0x7FFFFFFF), data});
}

std::vector<std::pair<std::string, Bytes>> EdgeFiles()
{
    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back("tiny_rgb8_1x1",
                       PsdBuilder({3, 1, 1, 8, 3}).RawImage(psdtest::PatternPlanes(3, 1, 1, 8)).Build());
    // 1600 x 1200: a 5.5 MiB bitmap, drawn in bands on several threads.
    files.emplace_back("banded_rgb8_rle_1600x1200",
                       PsdBuilder({3, 1200, 1600, 8, 3})
                           .Resource(psdtest::ResolutionBlock(150, 150))
                           .RunLengthImage(psdtest::PatternPlanes(3, 1600, 1200, 8))
                           .Build());
    files.emplace_back(
        "banded_grey16_raw_1200x1000",
        PsdBuilder({1, 1000, 1200, 16, 1}).RawImage(psdtest::PatternPlanes(1, 1200, 1000, 16)).Build());
    files.emplace_back("fails_zip", PsdBuilder({3, 3, 5, 8, 3}).ImageData(psdtest::Be16(2)).Build());
    files.emplace_back("fails_compression", PsdBuilder({3, 3, 5, 8, 3}).ImageData(psdtest::Be16(7)).Build());
    // Bitmap mode, one bit per pixel: loads, and draws nothing.
    files.emplace_back("undrawn_bitmap_mode", PsdBuilder({1, 8, 8, 1, 0}).RawImage({Bytes(8, 0x55)}).Build());
    Bytes shortRaw = PsdBuilder({3, 3, 5, 8, 3}).RawImage(psdtest::PatternPlanes(3, 5, 3, 8)).Build();
    shortRaw.pop_back();
    files.emplace_back("undrawn_short_raw", shortRaw);
    // 1024 x 1024 RGB: 3 MiB of samples, more than a 2 MiB budget holds.
    files.emplace_back(
        "budget_rgb8_raw_1024x1024",
        PsdBuilder({3, 1024, 1024, 8, 3}).RawImage(psdtest::PatternPlanes(3, 1024, 1024, 8)).Build());
    files.emplace_back("bounded_zip_mask_above_layer", ZipMaskAboveItsLayer());
    files.emplace_back("bounded_empty_hue_layers_1000", ThousandEmptyHueLayers());
    files.emplace_back("bounded_colour_data_2gib", ColourDataClaiming2GiB());
    return files;
}

bool Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    std::vector<std::pair<std::string, Bytes>> files = EdgeFiles();
    for (psdtest::Fixture& fixture : psdtest::FixtureSet()) {
        files.emplace_back("set_" + fixture.name, std::move(fixture.bytes));
    }
    for (const auto& [name, bytes] : files) {
        if (!Write(directory + "/" + name + ".psd", bytes)) {
            std::fprintf(stderr, "cannot write %s/%s.psd\n", directory.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
