// The PNG writer: its files pass pngcheck, their chunks and zlib stream are
// well formed, they decode (stb_image, and libpng off Windows) to exactly the
// bitmap's pixels, their filtered rows are the plain reference path's, their
// bytes are the same on any number of threads, and every colour mode's
// picture matches what libpng's own encoder made of it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "imaging/banded_deflate.h"
#include "imaging/image_writers.h"
#include "imaging/png_row_filters.h"
#include "psd/psd_image_loader.h"
#include "tests/cli/cli_support.h"
#include "tests/support/fixture_set.h"
#include "tests/support/picture.h"
#ifdef ORVANE_WITH_LIBPNG
#include "tests/cli/libpng_reference.h"
#endif

using clitest::DecodedByStb;
using clitest::ReadWholeFile;
using clitest::ScratchDirectory;
using psdtest::Picture;

namespace {

// A bottom-up 24-bit picture of its own, rows padded with bytes the writer
// must not read. Every other row is noise; the rows between are made from
// the noise above them so that each of the five filters gives a row of
// zeros somewhere (and so wins there): flat rows, a ramp, copies of the row
// above, and the Average and Paeth predictions themselves.
struct TestPicture {
    std::vector<BYTE> bits;
    DibView view;
};

int PaethOf(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

TestPicture MakePicture(std::int32_t width, std::int32_t height)
{
    TestPicture picture;
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    picture.bits.assign(stride * static_cast<std::size_t>(height), 0xA5);
    picture.view.width = width;
    picture.view.height = height;
    picture.view.stride = stride;
    picture.view.bits = picture.bits.data();
    picture.view.xPelsPerMeter = 2835;
    picture.view.yPelsPerMeter = 3780;
    const auto count = 3 * static_cast<std::size_t>(width);
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < height; ++y) {
        BYTE* row = picture.bits.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        const BYTE* above = y > 0 ? row + stride : nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = above != nullptr ? above[i] : 0;
            const int c = above != nullptr && i >= 3 ? above[i - 3] : 0;
            noise = noise * 1103515245u + 12345u;
            int value = static_cast<int>(noise >> 24);
            if (y % 2 == 1) {
                switch ((y / 2) % 5) {
                    case 0:
                        value = 0;
                        break;
                    case 1:
                        value = static_cast<int>(100 + i / 3);
                        break;
                    case 2:
                        value = b;
                        break;
                    case 3:
                        value = (a + b) / 2;
                        break;
                    default:
                        value = PaethOf(a, b, c);
                        break;
                }
            }
            row[i] = static_cast<BYTE>(value);
        }
    }
    return picture;
}

// The view's pixels as the tests compare pictures.
Picture PictureOf(const DibView& view)
{
    Picture picture;
    picture.width = view.width;
    picture.height = view.height;
    for (std::int32_t y = 0; y < view.height; ++y) {
        const BYTE* row = view.TopDownRow(y);
        for (std::int32_t x = 0; x < view.width; ++x) {
            picture.pixels.push_back(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
        }
    }
    return picture;
}

std::vector<std::uint8_t> EncodedBytes(const DibView& view, const PngWriteOptions& options,
                                       const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return {};
    }
    std::string error;
    const bool written = WritePng(view, file, options, error);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_TRUE(written) << error;
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

std::uint32_t Be32(const std::uint8_t* at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// What a walk over a PNG file's chunks finds, every CRC checked.
struct PngFacts {
    std::string problem;  // empty when the file is well formed
    std::vector<std::string> chunks;
    std::vector<std::uint8_t> header;  // IHDR's data
    std::vector<std::uint8_t> phys;    // pHYs's data, empty without one
    std::vector<std::uint8_t> imageData;
};

PngFacts ReadPngFacts(const std::vector<std::uint8_t>& png)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngFacts facts;
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
        facts.problem = "no PNG signature";
        return facts;
    }
    std::size_t at = 8;
    while (at < png.size()) {
        if (png.size() - at < 12 || png.size() - at - 12 < Be32(&png[at])) {
            facts.problem = "a chunk runs past the end";
            return facts;
        }
        const std::uint32_t length = Be32(&png[at]);
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::uint8_t* data = &png[at + 8];
        const uLong crc = crc32(crc32(0, &png[at + 4], 4), data, length);
        if (crc != Be32(data + length)) {
            facts.problem = type + " has a wrong CRC";
            return facts;
        }
        facts.chunks.push_back(type);
        if (type == "IHDR") {
            facts.header.assign(data, data + length);
        } else if (type == "pHYs") {
            facts.phys.assign(data, data + length);
        } else if (type == "IDAT") {
            facts.imageData.insert(facts.imageData.end(), data, data + length);
        }
        at += 12 + length;
    }
    return facts;
}

// The zlib stream inflated, expecting exactly `size` bytes; empty on any
// fault of the stream, its check value included.
std::vector<std::uint8_t> Inflated(const std::vector<std::uint8_t>& stream, std::size_t size)
{
    std::vector<std::uint8_t> out(size + 1);
    uLongf got = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &got, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
        got != size) {
        return {};
    }
    out.resize(size);
    return out;
}

#ifdef ORVANE_PNGCHECK
bool PassesPngcheck(const std::string& path)
{
    const std::string command = std::string("\"") + ORVANE_PNGCHECK + "\" -q \"" + path + "\"";
    return std::system(command.c_str()) == 0;
}
#endif

// Everything one written file must be: well formed chunks in order, the
// header and pHYs of the picture, the plain path's filtered rows in one
// complete zlib stream, and the picture's pixels through each decoder.
void ExpectFaithfulPng(const DibView& view, const std::vector<std::uint8_t>& png, const std::string& path)
{
    const PngFacts facts = ReadPngFacts(png);
    ASSERT_EQ(facts.problem, "");
    ASSERT_GE(facts.chunks.size(), 3u);
    EXPECT_EQ(facts.chunks.front(), "IHDR");
    EXPECT_EQ(facts.chunks.back(), "IEND");
    ASSERT_EQ(facts.header.size(), 13u);
    EXPECT_EQ(Be32(&facts.header[0]), static_cast<std::uint32_t>(view.width));
    EXPECT_EQ(Be32(&facts.header[4]), static_cast<std::uint32_t>(view.height));
    EXPECT_EQ(std::vector<std::uint8_t>(facts.header.begin() + 8, facts.header.end()),
              (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));
    const std::vector<std::uint8_t> plain = FilterRowsPlain(view);
    EXPECT_TRUE(Inflated(facts.imageData, plain.size()) == plain) << "the image data is not the plain rows";
#ifdef ORVANE_PNGCHECK
    EXPECT_TRUE(PassesPngcheck(path));
#endif
    const Picture expected = PictureOf(view);
    EXPECT_TRUE(DecodedByStb(path) == expected) << "stb_image reads other pixels";
#ifdef ORVANE_WITH_LIBPNG
    EXPECT_TRUE(clitest::DecodedByLibpng(path) == expected) << "libpng reads other pixels";
#endif
}

}  // namespace

TEST(PngWriter, EveryShapeDecodesToTheBitmapWithTheSameBytesOnAnyThreadCount)
{
    struct Shape {
        std::int32_t width;
        std::int32_t height;
        std::size_t bandBytes;  // 0: the writer's own
    };
    const Shape shapes[] = {
        {1, 1, 0},         {2, 1, 0},         {1, 2, 0},     {5, 3, 0},         {7, 5, 0},
        {1, 30000, 0},     {1, 30000, 4096},  {30000, 1, 0}, {30000, 2, 65536},  // rows wider than bands
        {333, 97, 777},    {333, 97, 1000},   {17, 400, 1},  {1024, 1024, 0},    // bands that end mid-row
        {641, 480, 32768}, {100, 100, 30001},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", bands of " +
                     std::to_string(shape.bandBytes));
        const TestPicture picture = MakePicture(shape.width, shape.height);
        ScratchDirectory directory;
        std::vector<std::uint8_t> first;
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            PngWriteOptions options;
            options.threads = threads;
            if (shape.bandBytes != 0) {
                options.deflate.bandBytes = shape.bandBytes;
            }
            const std::string path = directory.PathOf(std::to_string(threads) + ".png");
            const std::vector<std::uint8_t> png = EncodedBytes(picture.view, options, path);
            if (first.empty()) {
                first = png;
                ExpectFaithfulPng(picture.view, png, path);
            } else {
                EXPECT_TRUE(png == first) << "the bytes differ from one thread's";
            }
        }
    }
}

// The fast filters against the plain ones over ranges cut anywhere: inside
// a row, on its edges, one byte, the whole.
TEST(PngWriter, FilteredRangesCutAnywhereAreThePlainPathsRows)
{
    for (const std::int32_t width : {1, 2, 3, 64, 301}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const TestPicture picture = MakePicture(width, 60);
        const std::vector<std::uint8_t> plain = FilterRowsPlain(picture.view);
        const auto rowBytes = static_cast<std::size_t>(FilteredRowBytes(width));
        ASSERT_EQ(plain.size(), rowBytes * 60);
        if (width >= 64) {
            std::set<std::uint8_t> filters;
            for (std::size_t at = 0; at < plain.size(); at += rowBytes) {
                filters.insert(plain[at]);
            }
            EXPECT_EQ(filters.size(), 5u) << "the picture does not make every filter win somewhere";
        }
        const std::pair<std::size_t, std::size_t> ranges[] = {
            {0, plain.size()},
            {0, 1},
            {rowBytes, 2 * rowBytes},
            {rowBytes - 1, rowBytes + 1},
            {5, 5 * rowBytes + 3},
            {plain.size() - 1, plain.size()},
            {7 * rowBytes + 2, 7 * rowBytes + 3},
        };
        FilterScratch scratch;
        for (const auto& [begin, end] : ranges) {
            if (end > plain.size() || begin >= end) {
                continue;
            }
            SCOPED_TRACE("bytes " + std::to_string(begin) + " to " + std::to_string(end));
            std::vector<std::uint8_t> fast(end - begin);
            FilterRange(picture.view, begin, end, fast.data(), scratch);
            EXPECT_TRUE(
                std::equal(fast.begin(), fast.end(), plain.begin() + static_cast<std::ptrdiff_t>(begin)));
        }
    }
}

// The forms a picture is written in besides 8-bit RGB: grey, alpha and 16
// bits a sample, each alone and together. A form's file has its colour type
// and depth, passes pngcheck, holds the plain path's filtered rows (which
// the fast filters give over ranges cut anywhere) and decodes through
// libpng to exactly the samples the picture holds: one channel of a grey
// picture, its alpha plane, its 16-bit samples as they are kept.
TEST(PngWriter, GreyAlphaAndSixteenBitFormsDecodeToTheirSamples)
{
    struct Form {
        bool grey;
        bool alpha;
        bool deep;
        std::uint8_t bitDepth;
        std::uint8_t colourType;
    };
    const Form forms[] = {
        {false, true, false, 8, 6},  {true, false, false, 8, 0}, {true, true, false, 8, 4},
        {false, false, true, 16, 2}, {false, true, true, 16, 6}, {true, false, true, 16, 0},
        {true, true, true, 16, 4},
    };
    for (const Form& form : forms) {
        for (const auto& [width, height] : {std::pair<std::int32_t, std::int32_t>{1, 1}, {5, 3}, {301, 60}}) {
            SCOPED_TRACE("colour type " + std::to_string(form.colourType) + ", " +
                         std::to_string(form.bitDepth) + " bits, " + std::to_string(width) + " x " +
                         std::to_string(height));
            TestPicture picture = MakePicture(width, height);
            const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
            if (form.grey) {
                // The grey picture's three channels are equal.
                for (std::int32_t y = 0; y < height; ++y) {
                    BYTE* row = const_cast<BYTE*>(picture.view.TopDownRow(y));
                    for (std::int32_t x = 0; x < width; ++x) {
                        row[3 * x + 1] = row[3 * x + 2] = row[3 * x];
                    }
                }
                picture.view.grey = true;
            }
            std::vector<BYTE> alpha;
            if (form.alpha) {
                // The alpha plane is the bitmap's blue turned around.
                for (std::int32_t y = 0; y < height; ++y) {
                    for (std::int32_t x = 0; x < width; ++x) {
                        alpha.push_back(picture.view.TopDownRow(height - 1 - y)[3 * (width - 1 - x)]);
                    }
                }
                picture.view.alpha = alpha.data();
            }
            const std::size_t channels = picture.view.WrittenChannels();
            std::vector<std::uint16_t> expected;
            for (std::int32_t y = 0; y < height; ++y) {
                const BYTE* row = picture.view.TopDownRow(y);
                for (std::int32_t x = 0; x < width; ++x) {
                    if (form.grey) {
                        expected.push_back(row[3 * x]);
                    } else {
                        expected.insert(expected.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                    }
                    if (form.alpha) {
                        expected.push_back(picture.view.AlphaRow(y)[x]);
                    }
                }
            }
            std::vector<BYTE> deep;
            if (form.deep) {
                // 16-bit samples with low bytes of their own, so that a
                // writer that drops or swaps them is seen.
                for (std::uint16_t& sample : expected) {
                    sample = static_cast<std::uint16_t>((static_cast<unsigned>(sample) << 8) | ((sample * 7u + deep.size()) & 0xFFu));
                    deep.push_back(static_cast<BYTE>(sample >> 8));
                    deep.push_back(static_cast<BYTE>(sample));
                }
                picture.view.deep = deep.data();
                picture.view.deepStride = 2 * channels * static_cast<std::size_t>(width);
            }
            ASSERT_EQ(expected.size(), channels * pixels);

            ScratchDirectory directory;
            const std::string path = directory.PathOf("form.png");
            const std::vector<std::uint8_t> png = EncodedBytes(picture.view, PngWriteOptions{}, path);
            const PngFacts facts = ReadPngFacts(png);
            ASSERT_EQ(facts.problem, "");
            ASSERT_EQ(facts.header.size(), 13u);
            EXPECT_EQ(facts.header[8], form.bitDepth);
            EXPECT_EQ(facts.header[9], form.colourType);
            const std::vector<std::uint8_t> plain = FilterRowsPlain(picture.view);
            ASSERT_EQ(plain.size(), FilteredRowBytes(width, channels * (form.deep ? 2 : 1)) * pixels / static_cast<std::size_t>(width));
            EXPECT_TRUE(Inflated(facts.imageData, plain.size()) == plain) << "the image data is not the plain rows";
            const std::size_t rowBytes = plain.size() / static_cast<std::size_t>(height);
            FilterScratch scratch;
            for (const auto& [begin, end] : {std::pair<std::size_t, std::size_t>{0, plain.size()},
                                             {rowBytes - 1, plain.size()},
                                             {plain.size() / 2, plain.size() / 2 + 1}}) {
                std::vector<std::uint8_t> fast(end - begin);
                FilterRange(picture.view, begin, end, fast.data(), scratch);
                EXPECT_TRUE(std::equal(fast.begin(), fast.end(), plain.begin() + static_cast<std::ptrdiff_t>(begin)))
                    << "bytes " << begin << " to " << end;
            }
#ifdef ORVANE_PNGCHECK
            EXPECT_TRUE(PassesPngcheck(path));
#endif
#ifdef ORVANE_WITH_LIBPNG
            clitest::PngSamples decoded;
            ASSERT_TRUE(clitest::DecodeSamplesWithLibpng(path, decoded));
            EXPECT_EQ(decoded.bitDepth, form.bitDepth);
            EXPECT_EQ(decoded.colourType, form.colourType);
            EXPECT_TRUE(decoded.samples == expected) << "libpng reads other samples";
#endif
        }
    }
}

// Every colour mode, 8 and 16 bits, drawn by the loader: the same pixels and
// the same pHYs as the file libpng's encoder makes of the same bitmap.
TEST(PngWriter, EveryColourModesPictureMatchesLibpngsFilePixelForPixel)
{
    for (const psdtest::Fixture& fixture : psdtest::FixtureSet()) {
        SCOPED_TRACE(fixture.name);
        psdtest::TempFile input(fixture.bytes);
        CPsdImageLoader loader;
        ASSERT_EQ(loader.LoadFile(input.Path().c_str()), PSD_OK);
        DibView view;
        ASSERT_TRUE(ReadDib(loader.m_hBitmap, view));
        ScratchDirectory directory;
        const std::string ours = directory.PathOf("ours.png");
        const std::vector<std::uint8_t> png = EncodedBytes(view, PngWriteOptions{}, ours);
        ExpectFaithfulPng(view, png, ours);
#ifdef ORVANE_WITH_LIBPNG
        const std::string reference = directory.PathOf("libpng.png");
        ASSERT_TRUE(clitest::WritePngWithLibpng(view, reference));
        EXPECT_TRUE(clitest::DecodedByLibpng(ours) == clitest::DecodedByLibpng(reference));
        const std::vector<unsigned char> referenceBytes = ReadWholeFile(reference);
        const PngFacts referenceFacts = ReadPngFacts({referenceBytes.begin(), referenceBytes.end()});
        EXPECT_EQ(ReadPngFacts(png).phys, referenceFacts.phys);
#endif
    }
}

#ifdef ORVANE_CONVERT
// Pictures ImageMagick wrote as PSD files, in several colour modes and
// depths, written as PNG by us and read back by ImageMagick: the bitmap's
// pixels exactly.
TEST(PngWriter, ImageMagicksFilesComeBackThroughImageMagickUnchanged)
{
    const std::vector<std::string> modes[] = {
        {}, {"-colorspace", "Gray"}, {"-colorspace", "CMYK"}, {"-depth", "16"}, {"-type", "Palette"}};
    for (const std::vector<std::string>& mode : modes) {
        std::string options;
        for (const std::string& option : mode) {
            options += option + " ";
        }
        SCOPED_TRACE(options);
        ScratchDirectory directory;
        const std::string psd = directory.PathOf("in.psd");
        const std::string make = std::string(ORVANE_CONVERT) +
                                 " -size 301x77 gradient:#204080-#f0c060 -attenuate 0.4 +noise Gaussian " +
                                 options + "\"" + psd + "\"";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        CPsdImageLoader loader;
        ASSERT_EQ(loader.LoadFile(psd.c_str()), PSD_OK);
        DibView view;
        ASSERT_TRUE(ReadDib(loader.m_hBitmap, view));
        const std::string png = directory.PathOf("out.png");
        EncodedBytes(view, PngWriteOptions{}, png);
        const std::string raw = directory.PathOf("back.rgb");
        const std::string back =
            std::string(ORVANE_CONVERT) + " \"" + png + "\" -depth 8 \"rgb:" + raw + "\"";
        ASSERT_EQ(std::system(back.c_str()), 0) << back;
        const std::vector<unsigned char> bytes = ReadWholeFile(raw);
        ASSERT_EQ(bytes.size(), 3u * 301 * 77);
        Picture decoded;
        decoded.width = 301;
        decoded.height = 77;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            decoded.pixels.push_back(RGB(bytes[i], bytes[i + 1], bytes[i + 2]));
        }
        EXPECT_TRUE(decoded == PictureOf(view));
    }
}
#endif

// The stream's pieces are handed out in order as they are made, never more
// than PiecesInFlight bands ahead of the one written last, so that an export
// holds a few pieces a thread beside the bitmap; laid end to end they are
// the zlib stream of the data, and an output that stops ends the stream.
TEST(PngWriter, PiecesAreWrittenInOrderAsTheyAreMadeWithFewInFlight)
{
    std::vector<std::uint8_t> data(40 * 65536 + 1234);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < data.size(); ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = i % 3 == 0 ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>(i / 4096);
    }
    DeflateSettings settings;
    settings.bandBytes = 65536;
    const std::size_t bands = DeflateBandCount(data.size(), settings);
    for (const int threads : {1, 3, 8}) {
        for (const std::size_t stopAt : {bands, std::size_t{5}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, output stopping at " + std::to_string(stopAt));
            std::mutex mutex;
            std::size_t written = 0;
            std::size_t furthestAhead = 0;
            const DataSource source = [&](std::uint64_t begin, std::uint64_t end, std::uint8_t* out, int) {
                const std::lock_guard<std::mutex> lock(mutex);
                const std::size_t band = static_cast<std::size_t>(end - 1) / settings.bandBytes;
                furthestAhead = std::max(furthestAhead, band + 1 - written);
                std::memcpy(out, data.data() + begin, static_cast<std::size_t>(end - begin));
            };
            std::vector<std::uint8_t> stream;
            bool inOrder = true;
            const PieceWrite write = [&](std::size_t band, const std::vector<std::uint8_t>& piece) {
                const std::lock_guard<std::mutex> lock(mutex);
                inOrder = inOrder && band == written;
                if (band == stopAt) {
                    return false;
                }
                stream.insert(stream.end(), piece.begin(), piece.end());
                ++written;
                return true;
            };
            std::string error;
            const bool done = DeflateInBands(data.size(), source, settings, threads, write, error);
            EXPECT_TRUE(inOrder);
            EXPECT_LE(furthestAhead, static_cast<std::size_t>(PiecesInFlight(threads)));
            if (stopAt < bands) {
                EXPECT_FALSE(done);
                EXPECT_EQ(error, "the output stopped");
                EXPECT_EQ(written, stopAt);
                continue;
            }
            ASSERT_TRUE(done) << error;
            std::vector<std::uint8_t> inflated(data.size());
            uLongf size = static_cast<uLongf>(inflated.size());
            ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), static_cast<uLong>(stream.size())),
                      Z_OK);
            EXPECT_EQ(size, data.size());
            EXPECT_TRUE(inflated == data);
        }
    }
}

// What a caller reserves for an encoder follows the bytes a pixel is written
// in: at the least, a thread's band of filtered rows and that band's piece.
TEST(PngWriter, HeldBytesCoverABandAndItsPieceForEveryPixelSize)
{
    const std::int32_t width = 1000;
    const std::int32_t height = 250;
    const std::uint64_t bandBytes = DeflateSettings{}.bandBytes;
    struct Pixel {
        std::size_t samples;
        std::size_t sampleBytes;
    };
    for (const Pixel pixel : {Pixel{1, 1}, Pixel{3, 1}, Pixel{4, 1}, Pixel{2, 2}, Pixel{4, 2}}) {
        SCOPED_TRACE(std::to_string(pixel.samples) + " samples of " + std::to_string(pixel.sampleBytes));
        const std::uint64_t filtered =
            FilteredRowBytes(width, pixel.samples * pixel.sampleBytes) * static_cast<std::uint64_t>(height);
        const std::uint64_t held = PngWriterHeldBytes(width, height, pixel.samples, pixel.sampleBytes, 1);
        EXPECT_GE(held, 2 * std::min(filtered, bandBytes));
    }
    EXPECT_GT(PngWriterHeldBytes(width, height, 4, 1, 1), PngWriterHeldBytes(width, height, 3, 1, 1));
}

#ifndef _WIN32
TEST(PngWriter, AWriteThatFailsSaysWhy)
{
    const TestPicture picture = MakePicture(1024, 1024);
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::string error;
    EXPECT_FALSE(WritePng(picture.view, full, error));
    std::fclose(full);
    EXPECT_EQ(error, std::string("write failed: ") + std::strerror(ENOSPC));
}
#endif
