// Photoshop's own documents as the measure of layer composition. Every file
// Photoshop wrote with layers and a real composite carries its answer: with
// the composite taken away in memory (the version info's "has real merged
// data" byte at 0, the image data white, as Photoshop saves without
// "Maximize Compatibility"), the picture composed from its layers should be
// the composite it had, within 2 levels on at least 99.9% of its pixels.
//
// The files are read in place from the shared folder of other readers' test
// files; the suite skips where that folder is absent. It prints each file's
// result and the share reproduced, and fails when a file named in the list
// of files that compose today (peer_layers_passing.txt) no longer does, so
// that the share cannot drop unnoticed. ORVANE_PEER_ONLY=text measures only
// the files whose names contain it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "psd/psd_image_loader.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;
namespace fs = std::filesystem;

namespace {

constexpr double kShareWithin = 0.999;

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text of a field of one manifest row ("key": "text" or "key": number),
// empty when the row has none.
std::string Field(const std::string& row, const std::string& key)
{
    const std::string quoted = "\"" + key + "\":";
    std::size_t at = row.find(quoted);
    if (at == std::string::npos) {
        return {};
    }
    at += quoted.size();
    while (at < row.size() && row[at] == ' ') {
        ++at;
    }
    if (at < row.size() && row[at] == '"') {
        const std::size_t end = row.find('"', at + 1);
        return end == std::string::npos ? std::string() : row.substr(at + 1, end - at - 1);
    }
    const std::size_t end = row.find_first_of(",}", at);
    return row.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct PeerFile {
    std::string name;  // the file's name in the folder
    fs::path path;
};

// The files Photoshop wrote whose composite is real.
std::vector<PeerFile> PhotoshopFilesWithComposite(const fs::path& folder)
{
    std::vector<PeerFile> files;
    std::ifstream manifest(folder / "manifest.jsonl");
    const char* only = std::getenv("ORVANE_PEER_ONLY");
    for (std::string row; std::getline(manifest, row);) {
        if (Field(row, "writer_class") != "photoshop" || Field(row, "merged_1057") != "1") {
            continue;
        }
        const fs::path path = folder / Field(row, "file");
        const std::string name = path.filename().string();
        if (only != nullptr && name.find(only) == std::string::npos) {
            continue;
        }
        files.push_back({name, path});
    }
    return files;
}

std::set<std::string> PassingList()
{
    std::set<std::string> names;
    std::ifstream list(ORVANE_PEER_PASSING);
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line[0] != '#') {
            names.insert(line);
        }
    }
    return names;
}

LoadedPicture LoadInMemory(const Bytes& file)
{
    CPsdImageLoader loader;
    LoadedPicture loaded;
    loaded.status = loader.LoadMemory(file.data(), file.size());
    if (loader.DrewBitmap()) {
        loaded.picture = ReadPicture(loader.m_hBitmap);
    }
    loaded.fromLayers = loader.PictureFromLayers();
    loaded.layers = loader.LayerCount();
    if (loader.LayerProblemReason() != nullptr) {
        loaded.problem = loader.LayerProblemReason();
    }
    return loaded;
}

struct Outcome {
    bool measured = false;  // the file has layers, and a composite to compare with
    bool passes = false;
    PictureMatch match;
    std::string why;  // when it does not pass
};

Outcome Measure(const PeerFile& file)
{
    Outcome outcome;
    const Bytes bytes = ReadFile(file.path);
    const LoadedPicture stored = LoadInMemory(bytes);
    if (stored.status != PSD_OK || stored.picture.pixels.empty()) {
        // 32-bit and bitmap documents: without a composite of ours to
        // compare with, the file gives no answer.
        std::printf("skip %s: its composite does not load\n", file.name.c_str());
        return outcome;
    }
    EXPECT_FALSE(stored.fromLayers) << file.name << ": its composite is real";
    Bytes stripped;
    try {
        stripped = WithoutComposite(bytes);
    } catch (const std::exception& error) {
        outcome.measured = true;
        outcome.why = error.what();
        return outcome;
    }
    const LoadedPicture ours = LoadInMemory(stripped);
    if (ours.layers == 0) {
        return outcome;  // no layers: nothing to compose
    }
    outcome.measured = true;
    if (ours.status != PSD_OK || !ours.fromLayers) {
        outcome.why = ours.problem.empty() ? "not composed" : ours.problem;
        return outcome;
    }
    outcome.match = ComparePictures(ours.picture, stored.picture);
    outcome.passes = outcome.match.within >= kShareWithin;
    return outcome;
}

TEST(PeerLayers, PhotoshopCompositesReproducedFromLayers)
{
    const fs::path folder = ORVANE_PEER_PSD;
    if (!fs::exists(folder / "manifest.jsonl")) {
        GTEST_SKIP() << "no shared peer files at " << folder.string();
    }
    const std::vector<PeerFile> files = PhotoshopFilesWithComposite(folder);
    ASSERT_FALSE(files.empty());
    const std::set<std::string> listed = PassingList();
    ASSERT_FALSE(listed.empty()) << "no list of passing files at " ORVANE_PEER_PASSING;

    int measured = 0;
    int passing = 0;
    std::vector<std::string> unlisted;
    std::set<std::string> seen;
    for (const PeerFile& file : files) {
        const Outcome outcome = Measure(file);
        seen.insert(file.name);
        if (!outcome.measured) {
            continue;
        }
        ++measured;
        passing += outcome.passes ? 1 : 0;
        if (outcome.why.empty()) {
            std::printf("%-4s %.4f worst %3d  %s\n", outcome.passes ? "ok" : "MISS", outcome.match.within,
                        outcome.match.worst, file.name.c_str());
        } else {
            std::printf("MISS %s: %s\n", file.name.c_str(), outcome.why.c_str());
        }
        if (listed.count(file.name) != 0) {
            EXPECT_TRUE(outcome.passes)
                << file.name << " composed within 2 levels before and no longer does: "
                << (outcome.why.empty() ? std::to_string(outcome.match.within) : outcome.why);
        } else if (outcome.passes) {
            unlisted.push_back(file.name);
        }
    }
    if (std::getenv("ORVANE_PEER_ONLY") == nullptr) {
        for (const std::string& name : listed) {
            EXPECT_EQ(seen.count(name), 1u) << name << " is listed as passing but is not among the files";
        }
    }
    for (const std::string& name : unlisted) {
        std::printf("passes, not yet in the list: %s\n", name.c_str());
    }
    std::printf("reproduced: %d of %d Photoshop files with layers (%.1f%%)\n", passing, measured,
                measured > 0 ? 100.0 * passing / measured : 0.0);
}

// Files of other programs whose composites are renderings of their layers,
// as ImageMagick's flattening of them shows: ibisPaint writes an empty
// layer's channels with no data at all.
TEST(PeerLayers, OtherWritersFilesComposeToTheirComposites)
{
    const fs::path folder = ORVANE_PEER_PSD;
    if (!fs::exists(folder / "manifest.jsonl")) {
        GTEST_SKIP() << "no shared peer files at " << folder.string();
    }
    for (const char* name : {"oov-psd__testdata_ibispaint.psd"}) {
        const Outcome outcome = Measure({name, folder / "files" / name});
        EXPECT_TRUE(outcome.measured) << name;
        EXPECT_TRUE(outcome.passes) << name << ": " << outcome.why << " " << outcome.match.within;
    }
}

}  // namespace
