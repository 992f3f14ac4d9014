// A well-formed image gives the same bitmap whether its composite is stored
// raw or run-length encoded, for every colour mode, depth and channel count,
// and whether it is decoded on the sequential path or in bands, on one
// thread or several.
#include <gtest/gtest.h>

#include <string>

#include "psd/psd_image_loader.h"
#include "tests/support/channels_read.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

namespace {

struct Outcome {
    int status;
    bool drew;
    Picture picture;
};

// How an image is decoded: on the sequential path, or in bands on one thread
// or on four.
enum class Path { Sequential, OneThread, FourThreads };

Outcome Load(const PsdHeader& header, bool runLength, Path path)
{
    const Planes planes = PatternPlanes(header.channels, header.width, header.height, header.depth);
    PsdBuilder builder(header);
    if (header.colourMode == 2) {
        Bytes table(768);
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        builder.ColourData(table);
    }
    runLength ? builder.RunLengthImage(planes) : builder.RawImage(planes);
    CPsdImageLoader loader;
    loader.ForceSequentialPath(path == Path::Sequential);
    loader.SetThreadCount(path == Path::FourThreads ? 4 : 1);
    const int status = LoadBytes(loader, builder.Build());
    // Every image here is drawn whole from data all in the file, which the
    // banded paths take.
    EXPECT_EQ(loader.DecodedInBands(), path != Path::Sequential && loader.DrewBitmap());
    return {status, loader.DrewBitmap(), ReadPicture(loader.m_hBitmap)};
}

TEST(DecodingPathsAgree, RawAndRunLengthGiveTheSameBitmap)
{
    for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{8}, std::int16_t{2}, std::int16_t{3},
                                    std::int16_t{4}, std::int16_t{7}, std::int16_t{9}}) {
        for (const std::int16_t depth : {std::int16_t{8}, std::int16_t{16}}) {
            for (std::int16_t channels = 1; channels <= 5; ++channels) {
                const PsdHeader header{channels, 3, 5, depth, mode};
                const std::string what = "mode " + std::to_string(mode) + ", depth " + std::to_string(depth) +
                                         ", " + std::to_string(channels) + " channels";
                const Outcome raw = Load(header, false, Path::Sequential);
                ASSERT_EQ(raw.status, PSD_OK) << what;
                EXPECT_EQ(raw.drew, channels >= ChannelsRead(mode)) << what;
                EXPECT_EQ(raw.picture.width, 5) << what;
                for (const bool runLength : {false, true}) {
                    for (const Path path : {Path::Sequential, Path::OneThread, Path::FourThreads}) {
                        const std::string how = what + (runLength ? ", run-length" : ", raw") + ", path " +
                                                std::to_string(static_cast<int>(path));
                        const Outcome other = Load(header, runLength, path);
                        ASSERT_EQ(other.status, PSD_OK) << how;
                        EXPECT_EQ(other.drew, raw.drew) << how;
                        EXPECT_TRUE(raw.picture == other.picture) << how;
                    }
                }
                if (raw.drew) {
                    // The pattern never draws pure white everywhere.
                    bool anyColour = false;
                    for (COLORREF pixel : raw.picture.pixels) {
                        anyColour = anyColour || pixel != RGB(255, 255, 255);
                    }
                    EXPECT_TRUE(anyColour) << what;
                }
            }
        }
    }
}

}  // namespace
