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

#include "tests/support/fixture_set.h"
#include "tests/support/host_stopping_files.h"

namespace {

using psdtest::Bytes;
using psdtest::PsdBuilder;
using psdtest::PsdHeader;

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
    files.emplace_back("bounded_zip_mask_above_layer", psdtest::ZipMaskAboveItsLayer());
    files.emplace_back("bounded_empty_hue_layers_1000", psdtest::ThousandEmptyHueLayers());
    files.emplace_back("bounded_colour_data_2gib", psdtest::ColourDataClaiming2GiB());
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
