// A 16-bit document's samples kept as the banded paths decode its composite
// are exactly those that reading the channels again after a sequential load
// gives: grey and RGB, with transparency beside them (matted or not), with
// an extra channel that is not transparency and with one that turns out
// opaque throughout, raw and run-length, on one thread and several, whole
// and cut short; where the memory budget has no room for them beside the
// decode, they are read after it as before; and the same over every 16-bit
// file other programs wrote among the peers' files. Both ways must agree in
// the status, the drawn picture, the transparency and every sample.
// This suite runs under a 16 MB budget.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "psd/colour_modes.h"
#include "psd/file_sized_memory.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

struct DeepOutcome {
    int status = 0;
    bool drew = false;
    Picture picture;
    bool anyTransparent = false;
    bool matted = false;
    int alphaChannel = -1;
    Bytes alpha;
    int channels = 0;
    Bytes samples;
    bool inBands = false;
    bool fromDecode = false;
};

// A load that asks for the transparency and the 16-bit samples, as PNG
// export does; `threads` 0 holds it to the sequential path.
DeepOutcome LoadKeepingDeep(const std::string& path, int threads)
{
    CPsdImageLoader loader;
    loader.SetThreadCount(threads == 0 ? 1 : threads);
    loader.ForceSequentialPath(threads == 0);
    loader.KeepTransparency(true);
    loader.KeepDeepSamples(true);
    DeepOutcome outcome;
    outcome.status = loader.LoadFile(path.c_str());
    outcome.drew = loader.DrewBitmap();
    if (outcome.drew) {
        outcome.picture = ReadPicture(loader.m_hBitmap);
    }
    const CompositeTransparency& transparency = loader.Transparency();
    outcome.anyTransparent = transparency.anyTransparent;
    outcome.matted = transparency.matted;
    outcome.alphaChannel = transparency.channel;
    outcome.alpha = Bytes(transparency.alpha.data(), transparency.alpha.data() + transparency.alpha.size());
    const DeepSamples& deep = loader.Deep();
    outcome.channels = deep.channels;
    outcome.samples = Bytes(deep.Data(), deep.Data() + deep.Size());
    outcome.inBands = loader.DecodedInBands();
    outcome.fromDecode = loader.DeepSamplesKeptFromDecode();
    EXPECT_EQ(FileSizedBytesInUse(), 0u);
    return outcome;
}

void ExpectSame(const DeepOutcome& plain, const DeepOutcome& fast, const std::string& what)
{
    EXPECT_EQ(plain.status, fast.status) << what;
    EXPECT_EQ(plain.drew, fast.drew) << what;
    EXPECT_TRUE(plain.picture == fast.picture) << what;
    EXPECT_EQ(plain.anyTransparent, fast.anyTransparent) << what;
    EXPECT_EQ(plain.matted, fast.matted) << what;
    EXPECT_EQ(plain.alphaChannel, fast.alphaChannel) << what;
    EXPECT_TRUE(plain.alpha == fast.alpha) << what;
    EXPECT_EQ(plain.channels, fast.channels) << what;
    EXPECT_TRUE(plain.samples == fast.samples) << what;
}

// Loads the file held to the sequential path, then in bands on one thread
// and on four, and compares; returns how many of the banded loads kept the
// samples from the decode.
int ExpectSameBothWays(const Bytes& bytes, const std::string& what)
{
    const TempFile file(bytes);
    const DeepOutcome plain = LoadKeepingDeep(file.Path(), 0);
    EXPECT_FALSE(plain.fromDecode) << what;
    int kept = 0;
    for (const int threads : {1, 4}) {
        const DeepOutcome fast = LoadKeepingDeep(file.Path(), threads);
        ExpectSame(plain, fast, what + ", " + std::to_string(threads) + " threads");
        kept += fast.fromDecode ? 1 : 0;
    }
    return kept;
}

enum class Extra { kNone, kTransparency, kMattedTransparency, kOpaqueTransparency, kSpotChannel };

// `colours` pattern planes at 16 bits and, as `extra` says, a channel after
// them: an alpha that varies (the colours matted over white under it where
// asked), one that is full throughout, or a spot colour.
Planes PlanesOf(int colours, Extra extra, int width, int height)
{
    const bool hasExtra = extra != Extra::kNone;
    Planes planes = PatternPlanes(colours + (hasExtra ? 1 : 0), width, height, 16);
    if (extra == Extra::kOpaqueTransparency) {
        planes.back().assign(planes.back().size(), 0xFF);
    }
    if (extra == Extra::kMattedTransparency) {
        const Bytes& alpha = planes.back();
        for (int c = 0; c < colours; ++c) {
            Bytes& plane = planes[static_cast<std::size_t>(c)];
            for (std::size_t i = 0; i < plane.size(); i += 2) {
                const std::uint32_t a = static_cast<std::uint32_t>(alpha[i] << 8 | alpha[i + 1]);
                const std::uint32_t v = static_cast<std::uint32_t>(plane[i] << 8 | plane[i + 1]);
                const std::uint32_t matted = (v * a + 65535u * (65535u - a) + 32767u) / 65535u;
                plane[i] = static_cast<std::uint8_t>(matted >> 8);
                plane[i + 1] = static_cast<std::uint8_t>(matted);
            }
        }
    }
    return planes;
}

Bytes FileOf(std::int16_t mode, int colours, Extra extra, int width, int height, bool runLength)
{
    const Planes planes = PlanesOf(colours, extra, width, height);
    PsdBuilder builder({static_cast<std::int16_t>(planes.size()), height, width, 16, mode});
    if (extra == Extra::kTransparency || extra == Extra::kMattedTransparency ||
        extra == Extra::kOpaqueTransparency) {
        // A negative layer count: the first extra channel is the transparency.
        builder.LayerSection(Concat({Be32(2), Be16(0xFFFF), Be32(0)}));
    }
    if (extra == Extra::kSpotChannel) {
        // Display info of kind 2: a spot channel, not transparency.
        Bytes info = Be32(1);
        info.insert(info.end(), 12, 0);
        info.push_back(2);
        builder.Resource(ResourceBlock(1077, info));
    }
    return runLength ? builder.RunLengthImage(planes).Build() : builder.RawImage(planes).Build();
}

}  // namespace

TEST(DeepSamplesPathsAgree, GreyAndRgbWithAndWithoutTransparencyRawAndRunLength)
{
    struct Case {
        const char* name;
        std::int16_t mode;
        int colours;
        Extra extra;
        bool kept;  // whether the banded loads keep the samples from the decode
    };
    const Case cases[] = {
        {"grey", kGreyscale, 1, Extra::kNone, true},
        {"grey and alpha", kGreyscale, 1, Extra::kTransparency, true},
        {"RGB", kRgb, 3, Extra::kNone, true},
        {"RGBA", kRgb, 3, Extra::kTransparency, true},
        {"RGBA matted", kRgb, 3, Extra::kMattedTransparency, true},
        {"RGB and a spot channel", kRgb, 3, Extra::kSpotChannel, true},
        // Kept beside the colours as the bands were decoded, but the
        // picture is opaque: the colours are read again alone.
        {"RGB with an opaque alpha", kRgb, 3, Extra::kOpaqueTransparency, false},
    };
    for (const Case& c : cases) {
        for (const bool runLength : {false, true}) {
            const std::string what = std::string(c.name) + (runLength ? ", run-length" : ", raw");
            // 300 rows: several bands on one thread, many on four.
            const Bytes file = FileOf(c.mode, c.colours, c.extra, 37, 300, runLength);
            EXPECT_EQ(ExpectSameBothWays(file, what), c.kept ? 2 : 0) << what;
        }
    }
}

TEST(DeepSamplesPathsAgree, DataCutShort)
{
    // Cut in the colours' data, in the alpha's, and at its last byte: the
    // picture may still be drawn (run-length data draws what arrived) while
    // the samples, read whole or not at all, are not kept.
    for (const bool runLength : {false, true}) {
        for (const Extra extra : {Extra::kNone, Extra::kTransparency}) {
            const Bytes whole = FileOf(kRgb, 3, extra, 40, 200, runLength);
            const std::size_t alphaBytes = extra == Extra::kNone ? 0 : 40 * 200 * 2;
            for (const std::size_t lost : {alphaBytes + 5000, alphaBytes / 2 + 1, std::size_t{1}}) {
                if (lost == 0 || lost >= whole.size()) {
                    continue;
                }
                const std::string what = std::string(runLength ? "run-length" : "raw") +
                                         (extra == Extra::kNone ? ", RGB, " : ", RGBA, ") + std::to_string(lost) +
                                         " bytes short";
                const Bytes cut(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(lost));
                EXPECT_EQ(ExpectSameBothWays(cut, what), 0) << what;
            }
        }
    }
}

TEST(DeepSamplesPathsAgree, SamplesTheBudgetHasNoRoomForBesideTheDecodeAreReadAfterIt)
{
    ASSERT_LE(FileSizedBudgetBytes(), std::uint64_t{16} << 20) << "small budget";
    struct Case {
        const char* name;
        bool runLength;
        Extra extra;
        int height;    // of 1000 pixels a row
        bool present;  // whether there is room for them after the decode
    };
    // The decode is charged for the samples it would hold (raw RGB: their
    // high bytes), and the bitmap must fit beside that. 12 MB of raw RGB
    // samples beside a 6 MB charge, or 9.6 MB of run-length ones beside 9.6
    // MB, do not fit in 16 MB, but alone after the decode they do; 17.6 MB
    // of raw RGBA samples never do.
    const Case cases[] = {{"room after the decode, raw", false, Extra::kNone, 2000, true},
                          {"room after the decode, run-length", true, Extra::kNone, 1600, true},
                          {"no room at all, raw RGBA", false, Extra::kTransparency, 2200, false}};
    for (const Case& c : cases) {
        const Bytes file = FileOf(kRgb, 3, c.extra, 1000, c.height, c.runLength);
        const TempFile temp(file);
        const DeepOutcome plain = LoadKeepingDeep(temp.Path(), 0);
        const DeepOutcome fast = LoadKeepingDeep(temp.Path(), 4);
        ExpectSame(plain, fast, c.name);
        EXPECT_EQ(fast.status, PSD_OK) << c.name;
        EXPECT_TRUE(fast.inBands) << c.name;
        EXPECT_FALSE(fast.fromDecode) << c.name;
        EXPECT_EQ(!fast.samples.empty(), c.present) << c.name;
    }
}

// Samples caught as the bands decode are held while the band buffers are
// made, so the buffers must fit beside them: for 1000 x 1840 raw RGB the
// decode's charge (5.5 MB) and the samples (11 MB) fit in 16 MB, but not
// with a band buffer of 0.5 MB besides. The load then draws on the
// sequential path and reads the samples after it, as it does wherever the
// bands have no room.
TEST(DeepSamplesPathsAgree, SamplesCaughtFromTheDecodeLeaveTheBandBuffersNoRoomPastTheBudget)
{
    ASSERT_EQ(FileSizedBudgetBytes(), std::uint64_t{16} << 20) << "a budget of 16 MB";
    const TempFile temp(FileOf(kRgb, 3, Extra::kNone, 1000, 1840, false));
    const DeepOutcome plain = LoadKeepingDeep(temp.Path(), 0);
    for (const int threads : {1, 4}) {
        const std::string what = std::to_string(threads) + " threads";
        const DeepOutcome fast = LoadKeepingDeep(temp.Path(), threads);
        ExpectSame(plain, fast, what);
        EXPECT_EQ(fast.status, PSD_OK) << what;
        EXPECT_FALSE(fast.inBands) << what;
        EXPECT_FALSE(fast.fromDecode) << what;
        EXPECT_FALSE(fast.samples.empty()) << what;
    }
}

TEST(DeepSamplesPathsAgree, FilesOtherProgramsWrote)
{
    std::error_code error;
    int files = 0;
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ORVANE_PEER_PSD_FILES, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Version 1 documents of 16 bits a sample.
        if (bytes.size() < 26 || bytes[4] != 0 || bytes[5] != 1 || bytes[22] != 0 || bytes[23] != 16) {
            continue;
        }
        kept += ExpectSameBothWays(bytes, entry.path().filename().string()) > 0 ? 1 : 0;
        ++files;
    }
    if (files == 0) {
        GTEST_SKIP() << "no 16-bit files among the peers' files at " << ORVANE_PEER_PSD_FILES;
    }
    // Most are grey or RGB with a real composite the banded paths take.
    EXPECT_GT(kept, 0);
    std::printf("%d 16-bit files, %d with their samples kept from the decode\n", files, kept);
}
