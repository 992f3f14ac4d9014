// Layered files that independent writers made, each with the real composite
// it drew: GIMP's PSD writer (blend modes, opacities, hidden layers, masks,
// groups) and ImageMagick's (layers at offsets, with transparency, partly
// outside the canvas). With the composite taken away, the picture composed
// from the layers must match the composite the writer stored; where the
// writer's own blending is not Photoshop's, it must match psd-tools' instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/layer_builder.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;
namespace fs = std::filesystem;

namespace {

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct WrittenFile {
    std::string name;
    Bytes bytes;
};

// GIMP starts slowly: its files are written in one run and kept in the build
// tree until the script changes.
std::vector<WrittenFile> GimpFiles()
{
    const fs::path directory = ORVANE_GIMP_CACHE;
    const fs::path stamp = directory / "written";
    const fs::path script = ORVANE_GIMP_SCRIPT;
    if (!fs::exists(stamp) || fs::last_write_time(stamp) < fs::last_write_time(script)) {
        fs::remove_all(directory);
        fs::create_directories(directory);
        const std::string command = "cd '" + directory.string() + "' && " ORVANE_GIMP " -i -b - < '" +
                                    script.string() + "' > gimp.log 2>&1";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
        std::ofstream(stamp) << "done\n";
    }
    std::vector<WrittenFile> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".psd") {
            files.push_back({"GIMP " + entry.path().filename().string(), ReadFile(entry.path())});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const WrittenFile& a, const WrittenFile& b) { return a.name < b.name; });
    return files;
}

// ImageMagick writes the first picture as the composite and the others as
// layers; the composite given is their flattening over white.
std::vector<WrittenFile> ImageMagickFiles()
{
    const TempFile base(Bytes(), ".png");
    const TempFile round(Bytes(), ".png");
    const TempFile glow(Bytes(), ".png");
    const TempFile output(Bytes(), ".psd");
    const std::string convert = ORVANE_CONVERT;
    const std::string make = convert + " -size 64x48 gradient:red-blue " + base.Path() + " && " + convert +
                             " -size 40x30 xc:none -fill 'rgba(0,200,50,0.7)' -draw 'circle 20,15 20,2' " +
                             round.Path() + " && " + convert + " -size 30x30 radial-gradient:yellow-none " +
                             glow.Path();
    const std::string layers = base.Path() + " -page +12+7 " + round.Path() + " -page +40+25 " + glow.Path();
    const std::string write = convert + " -background white \\( " + layers + " -flatten \\) -page +0+0 " +
                              layers + " -depth 8 " + output.Path();
    if (std::system((make + " && " + write).c_str()) != 0) {
        return {};
    }
    return {{"ImageMagick three layers at offsets", ReadFile(output.Path())}};
}

// GIMP's own formulas for these are not Photoshop's: hue, saturation, colour
// and value in HSV and HSL rather than PDF's blend-mode luminosity and
// saturation, its soft light, hard mix white where the sum is exactly 1, and
// its linear burn and linear light, lighter colour by other luma weights,
// and nested isolated groups, which it composes otherwise.
const std::map<std::string, std::string> kGimpDiffers = {
    {"GIMP mode-hue.psd", "HSV hue"},
    {"GIMP mode-saturation.psd", "HSV saturation"},
    {"GIMP mode-colour.psd", "HSL colour"},
    {"GIMP mode-luminosity.psd", "HSV value"},
    {"GIMP mode-soft-light.psd", "GIMP's soft light"},
    {"GIMP mode-hard-mix.psd", "hard mix at a sum of 1"},
    {"GIMP mode-linear-burn.psd", "linear burn"},
    {"GIMP mode-linear-light.psd", "linear light"},
    {"GIMP group-nested.psd", "nested isolated groups"},
    {"GIMP mode-lighter-colour.psd", "luma weights"},
};

// Where psd-tools does not draw as Photoshop does either (its SetSat scales
// only the smallest component), no independent reader gives the picture.
const std::map<std::string, std::string> kNoReference = {
    {"GIMP mode-hue.psd", "hue"},
    {"GIMP mode-saturation.psd", "saturation"},
};

TEST(LayeredFiles, ComposedPicturesMatchTheWritersComposites)
{
    std::vector<WrittenFile> files = GimpFiles();
    ASSERT_GE(files.size(), 30u) << "GIMP wrote too few files; see " ORVANE_GIMP_CACHE "/gimp.log";
    std::vector<WrittenFile> magick = ImageMagickFiles();
    ASSERT_EQ(magick.size(), 1u);
    files.insert(files.end(), magick.begin(), magick.end());

    std::vector<Bytes> stripped;
    for (const WrittenFile& file : files) {
        stripped.push_back(WithoutComposite(file.bytes));
    }
    const std::vector<Picture> psdTools = PsdToolsPictures(stripped);
    std::string worstName;
    double worstShare = 1.0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const WrittenFile& file = files[i];
        const LoadedPicture stored = LoadPicture(file.bytes);
        ASSERT_EQ(stored.status, PSD_OK) << file.name;
        EXPECT_FALSE(stored.fromLayers) << file.name << ": its composite is real";
        const LoadedPicture ours = LoadPicture(stripped[i]);
        ASSERT_EQ(ours.status, PSD_OK) << file.name;
        ASSERT_TRUE(ours.fromLayers) << file.name << ": " << ours.problem;
        if (kNoReference.count(file.name) != 0) {
            continue;
        }
        const bool writerDiffers = kGimpDiffers.count(file.name) != 0;
        const Picture& reference = writerDiffers ? psdTools[i] : stored.picture;
        ASSERT_FALSE(reference.pixels.empty()) << file.name;
        const PictureMatch match = ComparePictures(ours.picture, reference);
        EXPECT_GE(match.within, 0.999) << file.name << (writerDiffers ? " against psd-tools" : "")
                                       << ": worst difference " << match.worst;
        if (match.within < worstShare) {
            worstShare = match.within;
            worstName = file.name;
        }
        // What psd-tools itself makes of the file, beside the stored composite.
        const PictureMatch peer = ComparePictures(psdTools[i], stored.picture);
        std::printf("%-44s ours %.4f (worst %3d)   psd-tools vs stored %.4f (worst %3d)\n", file.name.c_str(),
                    match.within, match.worst, peer.within, peer.worst);
    }
    std::printf("worst: %s, %.4f of its pixels within 2 levels\n", worstName.c_str(), worstShare);
}

}  // namespace
