/*
 * Loads test files, measures how far two pictures agree and obtains reference pictures from
 * psd-tools. The planes psd-tools composes are packed into a new file without layers and drawn by
 * LoadPicture, so both sides of a comparison go through the same loader. A failure shows as an
 * empty picture, which ComparePictures and AllWhite both reject.
 */
#include "tests/support/layer_pictures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/support/load.h"

namespace psdtest {

// The thread count has to be set before the load, and the results are read while the loader still
// exists. When nothing was drawn, the picture stays empty.
LoadedPicture LoadPicture(const Bytes& file, int threads)
{
    CPsdImageLoader loader;
    loader.SetThreadCount(threads);
    LoadedPicture loaded;
    loaded.status = LoadBytes(loader, file);
    if (loader.DrewBitmap()) {
        loaded.picture = ReadPicture(loader.m_hBitmap);
    }
    loaded.fromLayers = loader.PictureFromLayers();
    loaded.layers = loader.LayerCount();
    // A std::string must not be built from a null pointer, so without a reason the text stays
    // empty.
    if (loader.LayerProblemReason() != nullptr) {
        loaded.problem = loader.LayerProblemReason();
    }
    loaded.problemKind = loader.LayerProblemFound();
    return loaded;
}

PictureMatch ComparePictures(const Picture& a, const Picture& b, int levels)
{
    PictureMatch match;
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() ||
        a.pixels.empty()) {
        // One more than two bytes can differ, so no tolerance accepts it; `within` stays 0.
        match.worst = 256;
        return match;
    }
    std::size_t close = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const COLORREF p = a.pixels[i];
        const COLORREF q = b.pixels[i];
        // A pixel counts as close only if its worst channel is: with two levels allowed,
        // differences of 1, 2, 0 pass and 0, 3, 0 do not. One such failure among four pixels gives
        // a share of 0.75.
        int worst = 0;
        for (int shift : {0, 8, 16}) {
            worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                             static_cast<int>((q >> shift) & 0xFF)));
        }
        match.worst = std::max(match.worst, worst);
        close += worst <= levels ? 1 : 0;
    }
    match.within = static_cast<double>(close) / static_cast<double>(a.pixels.size());
    return match;
}

bool AllWhite(const Picture& picture)
{
    for (COLORREF pixel : picture.pixels) {
        if ((pixel & 0xFFFFFF) != 0xFFFFFF) {
            return false;
        }
    }
    // An empty picture is not white, so a load that drew nothing cannot pass for a white one.
    return !picture.pixels.empty();
}

std::vector<Picture> PsdToolsPictures(const std::vector<Bytes>& files)
{
    // Kept until the function returns, because the command and the reading after it both use the
    // files.
    std::vector<std::unique_ptr<TempFile>> inputs;
    std::vector<std::unique_ptr<TempFile>> outputs;
    std::string command = "/usr/bin/python3 " ORVANE_PSD_TOOLS_FLATTEN;
    for (const Bytes& file : files) {
        inputs.push_back(std::make_unique<TempFile>(file));
        outputs.push_back(std::make_unique<TempFile>(Bytes(), ".raw"));
        command += " " + inputs.back()->Path() + " " + outputs.back()->Path();
    }
    std::vector<Picture> pictures(files.size());
    // A failed run leaves all pictures empty, but still one for each file, so the caller's indices
    // hold.
    if (std::system(command.c_str()) != 0) {
        return pictures;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(outputs[i]->Path(), std::ios::binary);
        const Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Bytes& file = files[i];
        PsdHeader header;
        // Read from the PSD header, where the height comes before the width. The channel count is
        // not taken from there, since the composed output may have another.
        header.width = static_cast<std::int32_t>(file[18] << 24 | file[19] << 16 | file[20] << 8 | file[21]);
        header.height = static_cast<std::int32_t>(file[14] << 24 | file[15] << 16 | file[16] << 8 | file[17]);
        header.depth = static_cast<std::int16_t>(file[22] << 8 | file[23]);
        header.colourMode = static_cast<std::int16_t>(file[24] << 8 | file[25]);
        const std::size_t plane = static_cast<std::size_t>(header.width) *
                                  static_cast<std::size_t>(header.height) *
                                  static_cast<std::size_t>(header.depth / 8);
        // Testing for a zero plane first keeps the remainder from dividing by zero. Output that is
        // not a whole number of planes leaves this picture empty and the others unaffected.
        if (raw.empty() || plane == 0 || raw.size() % plane != 0) {
            continue;
        }
        // For 29 x 19 pixels at 8 bits a plane has 551 bytes, so 1653 bytes of output mean three
        // channels.
        header.channels = static_cast<std::int16_t>(raw.size() / plane);
        Planes planes;
        for (std::size_t c = 0; c < raw.size() / plane; ++c) {
            planes.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(c * plane),
                                raw.begin() + static_cast<std::ptrdiff_t>((c + 1) * plane));
        }
        // The colour table of an indexed document comes along.
        PsdBuilder builder(header);
        // The colour data's length follows the 26-byte header directly, and its bytes start at 30.
        const std::uint32_t colourLength = std::uint32_t{file[26]} << 24 | std::uint32_t{file[27]} << 16 |
                                           std::uint32_t{file[28]} << 8 | file[29];
        if (colourLength > 0) {
            builder.ColourData(
                Bytes(file.begin() + 30, file.begin() + 30 + static_cast<std::ptrdiff_t>(colourLength)));
        }
        pictures[i] = LoadPicture(builder.RawImage(planes).Build()).picture;
    }
    return pictures;
}

}  // namespace psdtest
