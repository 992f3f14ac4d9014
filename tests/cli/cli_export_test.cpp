// orvane-cli export: PNG and BMP files read back by an independent decoder
// (stb_image) equal the loader's bitmap, and failures leave no file behind.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/dib_view.h"
#include "psd/psd_image_loader.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"
#include "tests/support/picture.h"
#include "tools/picture_export.h"

using namespace clitest;
using psdtest::Picture;
using psdtest::TempFile;

namespace {

// The picture a plain load of the file draws, as the tests read bitmaps.
Picture LoadedPicture(const Bytes& file)
{
    // The loader takes a path, so the bytes go to a temporary file first. The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value; after a failed load the
    // function still goes on to read the bitmap.
    TempFile temp(file);
    CPsdImageLoader loader;
    EXPECT_EQ(loader.LoadFile(temp.Path().c_str()), PSD_OK);
    return psdtest::ReadPicture(loader.m_hBitmap);
}

// PNG stores its numbers with the high byte first: 00 00 2E 23 reads as 11811. Each byte is
// widened to unsigned before the shift, so a high first byte does not land in the sign bit of an
// int. The caller must make sure that four bytes follow at.
std::uint32_t Be32At(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// BMP stores the low byte first, and its header fields are signed: EE F4 FF FF reads as -2834. As
// in Be32At, the caller checks the size beforehand.
std::int32_t Le32At(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return static_cast<std::int32_t>(std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                                     std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24);
}

// The defaults stand for a file without the chunk. The unit starts at -1, a value that no byte
// read from a file can give.
struct Phys {
    bool present = false;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    int unit = -1;
};

// The pHYs chunk of a PNG file, found by walking its chunks.
Phys PhysChunk(const std::vector<unsigned char>& png)
{
    Phys phys;
    std::size_t at = 8;  // past the signature
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes is
    // the smallest that can follow. The length counts the data alone.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = Be32At(png, at);
        if (std::memcmp(&png[at + 4], "pHYs", 4) == 0 && length == 9) {
            // The data starts 8 bytes into the chunk: x in the first four, y in the next four,
            // then one byte for the unit, which makes up the length of 9 asked for above.
            phys = Phys{true, Be32At(png, at + 8), Be32At(png, at + 12), png[at + 16]};
        }
        // For a pHYs chunk this steps 12 + 9 = 21 bytes, onto the length field of the next chunk.
        at += 12 + length;
    }
    return phys;
}

// An output's pixels as stb_image reads them, red, green, blue and alpha
// (255 where the file has no alpha), and how many channels the file holds.
struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> rgba;

    // Four bytes a pixel, rows from the top without padding: in a picture 48 wide, (2, 2) starts
    // at 4 * (2 * 48 + 2) = 392. The coordinates are not checked.
    const unsigned char* At(int x, int y) const { return &rgba[4 * static_cast<std::size_t>(y * width + x)]; }
};

Decoded DecodedRgba(const std::string& path)
{
    Decoded decoded;
    // The last argument makes stb_image deliver four channels whatever the file has, while
    // decoded.channels still gets the file's own count. That lets the tests tell an opaque file
    // (3) from one with alpha (4).
    stbi_uc* pixels = stbi_load(path.c_str(), &decoded.width, &decoded.height, &decoded.channels, 4);
    if (pixels == nullptr) {
        // The failure is recorded but the test goes on, so the empty result matters: its zero
        // sizes make the caller's ASSERT on them stop before At reads a pixel.
        ADD_FAILURE() << path << ": " << stbi_failure_reason();
        return Decoded{};
    }
    // The pixels are copied into the vector because the buffer belongs to stb_image and has to be
    // given back with stbi_image_free.
    decoded.rgba.assign(pixels, pixels + 4 * decoded.width * decoded.height);
    stbi_image_free(pixels);
    return decoded;
}

}  // namespace

// --background lays a transparent document (ImageMagick's, not matted) over
// the colour asked for, in every form of output, opaque: each pixel is its
// colour in the RGBA export weighted by its alpha, and the colour behind by
// the rest; transparent pixels are the colour itself, opaque ones their own.
TEST(Export, BackgroundLaysATransparentDocumentOverTheColourInEveryForm)
{
    const std::string transparent = ORVANE_TEST_FIXTURES "/imagemagick_rgba_circle.psd";
    ScratchDirectory directory;
    // The export without a background is the reference: its colours and alpha are what the
    // expected blends below are worked out from.
    ASSERT_EQ(RunInProcess({"export", transparent, directory.PathOf("plain.png")}).exitStatus, 0);
    const Decoded plain = DecodedRgba(directory.PathOf("plain.png"));
    ASSERT_EQ(plain.channels, 4);
    ASSERT_EQ(plain.width, 48);
    ASSERT_EQ(plain.height, 32);
    // What ImageMagick drew: an opaque red square, a disc of 0,128,255 at
    // half, nothing elsewhere.
    EXPECT_EQ(std::vector<int>(plain.At(2, 2), plain.At(2, 2) + 4), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<int>(plain.At(24, 16), plain.At(24, 16) + 4), (std::vector<int>{0, 128, 255, 127}));
    // Only the alpha is checked here, as the colour stored under a fully transparent pixel does
    // not show in the blend.
    EXPECT_EQ(plain.At(47, 31)[3], 0);

    struct Case {
        std::vector<std::string> arguments;  // before the input
        const char* output;                  // its name in the directory
        bool intoFolder;                     // -o DIR names it, rather than an OUT operand
        unsigned char red, green, blue;
    };
    const std::string out = directory.PathOf("out");
    // Together the rows cover names in mixed case, hex with and without "#" and in either letter
    // case, the option's two spellings, and both commands. The thumbnail is asked for at 48, the
    // width of the document, so that it keeps the size and can be compared pixel by pixel.
    const Case cases[] = {
        {{"export", "--background", "white"}, "white.png", false, 255, 255, 255},
        {{"export", "--background=BLACK", "--format", "bmp"}, "black.bmp", false, 0, 0, 0},
        {{"export", "--background", "#3366cc"}, "hex.png", false, 0x33, 0x66, 0xcc},
        {{"thumbnail", "-s", "48", "--background", "3366CC"}, "thumbnail.png", false, 0x33, 0x66, 0xcc},
        {{"export", "-q", "-o", out, "--background", "Grey"},
         "out/imagemagick_rgba_circle.png",
         true,
         128,
         128,
         128},
    };
    // The row with -o writes into this folder, under the input's own name with the extension
    // changed to .png.
    std::filesystem::create_directory(out);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.output);
        std::vector<std::string> arguments = test.arguments;
        arguments.push_back(transparent);
        const std::string output = directory.PathOf(test.output);
        // With -o the folder is already among the arguments, and the input is the only operand;
        // the other rows need OUT after it.
        if (!test.intoFolder) {
            arguments.push_back(output);
        }
        const CliResult result = RunInProcess(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Decoded flat = DecodedRgba(output);
        // Three channels: once laid over a colour, the output has no alpha channel left, in PNG as
        // in BMP.
        EXPECT_EQ(flat.channels, 3);
        ASSERT_EQ(flat.width, plain.width);
        ASSERT_EQ(flat.height, plain.height);
        const unsigned char behind[3] = {test.red, test.green, test.blue};
        int worst = 0;
        for (int y = 0; y < plain.height; ++y) {
            for (int x = 0; x < plain.width; ++x) {
                const unsigned char* source = plain.At(x, y);
                for (int k = 0; k < 3; ++k) {
                    // At (24, 16) over white the source is 0,128,255 at alpha 127, so red should
                    // be (0 * 127 + 255 * 128) / 255 = 128 and green (128 * 127 + 255 * 128) / 255
                    // = 191.75.
                    const double expected = (source[k] * source[3] + behind[k] * (255.0 - source[3])) / 255.0;
                    // Adding 0.5 before the cut rounds the difference to the nearest whole number,
                    // so a stored green of 192 against 191.75 counts as 0. The limit of 1 below
                    // leaves room for the encoder's own rounding.
                    worst = std::max(worst, static_cast<int>(std::abs(flat.At(x, y)[k] - expected) + 0.5));
                }
            }
        }
        EXPECT_LE(worst, 1);
        // The loop tolerates a difference of one, but where alpha is 0 or 255 there is nothing to
        // round, so these two pixels must match exactly.
        EXPECT_EQ(std::vector<int>(flat.At(47, 31), flat.At(47, 31) + 3),
                  (std::vector<int>{test.red, test.green, test.blue}));
        EXPECT_EQ(std::vector<int>(flat.At(2, 2), flat.At(2, 2) + 3), (std::vector<int>{255, 0, 0}));
    }
}

// A document without transparency comes out byte for byte as it does
// without the option.
TEST(Export, BackgroundLeavesADocumentWithoutTransparencyAsItIs)
{
    const std::string opaque = ORVANE_TEST_FIXTURES "/imagemagick_rgb_rle.psd";
    ScratchDirectory directory;
    for (const char* command : {"export", "thumbnail"}) {
        SCOPED_TRACE(command);
        const std::string plain = directory.PathOf(std::string(command) + "_plain.png");
        const std::string over = directory.PathOf(std::string(command) + "_over.png");
        ASSERT_EQ(RunInProcess({command, opaque, plain}).exitStatus, 0);
        ASSERT_EQ(RunInProcess({command, "--background", "#ff00ff", opaque, over}).exitStatus, 0);
        // Whole files are compared, not pixels, so the headers and the compressed data must agree
        // too.
        EXPECT_EQ(ReadWholeFile(over), ReadWholeFile(plain));
    }
}

TEST(Export, PngAndBmpReadBackEqualToTheBitmap)
{
    const std::pair<const char*, Bytes> files[] = {
        {"rgb run-length", RgbFile()}, {"odd width, 300 ppi", OddRgbFile(300)}, {"grey 16-bit", Grey16File()},
        {"indexed", IndexedFile()},    {"cmyk 16-bit", Cmyk16File()},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const Picture expected = LoadedPicture(file);
        // Stops here if the load gave no picture; otherwise two empty pictures could compare equal
        // and the test would pass without having checked anything.
        ASSERT_GT(expected.width, 0);
        TempFile input(file);
        ScratchDirectory directory;
        for (const char* output : {"out.png", "out.bmp"}) {
            SCOPED_TRACE(output);
            const CliResult result = RunInProcess({"export", input.Path(), directory.PathOf(output)});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(DecodedByStb(directory.PathOf(output)), expected);
        }
        // The list is in name order, not in the order of writing, and it also shows that no
        // temporary file stayed behind.
        EXPECT_EQ(directory.Names(), (std::vector<std::string>{"out.bmp", "out.png"}));
    }
}

TEST(Export, ResolutionTravelsAsPixelsPerMetre)
{
    ScratchDirectory directory;
    TempFile input(OddRgbFile(300));
    // The mixed case of the extensions is part of the test: the format must still be recognised
    // and the name kept as it was typed.
    ASSERT_EQ(RunInProcess({"export", input.Path(), directory.PathOf("a.PNG")}).exitStatus, 0);
    ASSERT_EQ(RunInProcess({"export", input.Path(), directory.PathOf("a.Bmp")}).exitStatus, 0);

    const Phys phys = PhysChunk(ReadWholeFile(directory.PathOf("a.PNG")));
    EXPECT_TRUE(phys.present);
    // 300 pixels per inch / 0.0254 metres per inch = 11811.02, kept as 11811.
    EXPECT_EQ(phys.x, 11811u);
    EXPECT_EQ(phys.y, 11811u);
    EXPECT_EQ(phys.unit, 1);  // metres

    const std::vector<unsigned char> bmp = ReadWholeFile(directory.PathOf("a.Bmp"));
    // The checks below index fixed places in the two headers, 14 + 40 = 54 bytes, so a shorter
    // file must end the test here.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // 7 * 3 = 21 bytes, rounded up to 24. With 5 rows the file has 54 + 120 = 174 bytes.
    const std::int32_t stride = 24;              // 7 pixels x 3 bytes, padded to 4
    EXPECT_EQ(Le32At(bmp, 2), 54 + stride * 5);  // file size
    EXPECT_EQ(bmp.size(), static_cast<std::size_t>(54 + stride * 5));
    EXPECT_EQ(Le32At(bmp, 10), 54);  // pixel offset
    EXPECT_EQ(Le32At(bmp, 14), 40);  // info header size
    EXPECT_EQ(Le32At(bmp, 18), 7);   // width
    EXPECT_EQ(Le32At(bmp, 22), 5);   // height, positive: bottom-up
    EXPECT_EQ(bmp[28], 24);          // bits per pixel
    EXPECT_EQ(Le32At(bmp, 38), 11811);
    EXPECT_EQ(Le32At(bmp, 42), 11811);
}

// Each encoder takes the resolution in its own unit (libpng in pixels per
// metre, Windows' in dots per inch); pHYs must still hold the bitmap's values
// exactly, over the whole range a file's resolution can give.
TEST(Export, PhysHoldsTheBitmapsPixelsPerMetreExactlyWhenBothArePositive)
{
    struct Case {
        std::int16_t horizontal;
        std::int16_t vertical;
        bool phys;
    };
    // The values reach the top of the signed 16-bit range in each direction. In the last two rows
    // a single value that is zero or negative is enough to leave the chunk out altogether.
    const Case cases[] = {
        {1, 32767, true}, {72, 96, true},  {301, 2400, true},
        {32767, 1, true}, {299, 0, false}, {150, -150, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.horizontal) + " x " + std::to_string(test.vertical) + " per inch");
        ScratchDirectory directory;
        TempFile input(OddRgbFile(test.horizontal, test.vertical));
        ASSERT_EQ(RunInProcess({"export", input.Path(), directory.PathOf("a.png")}).exitStatus, 0);
        ASSERT_EQ(RunInProcess({"export", input.Path(), directory.PathOf("a.bmp")}).exitStatus, 0);
        const std::vector<unsigned char> bmp = ReadWholeFile(directory.PathOf("a.bmp"));
        ASSERT_GE(bmp.size(), 54u);
        const Phys phys = PhysChunk(ReadWholeFile(directory.PathOf("a.png")));
        EXPECT_EQ(phys.present, test.phys);
        if (test.phys) {
            // The BMP serves as the yardstick: its header fields at 38 and 42 hold the resolution
            // across and down, and the PNG must give the same numbers, with no rounding of its
            // own.
            EXPECT_EQ(phys.x, static_cast<std::uint32_t>(Le32At(bmp, 38)));
            EXPECT_EQ(phys.y, static_cast<std::uint32_t>(Le32At(bmp, 42)));
            EXPECT_EQ(phys.unit, 1);
        }
    }
}

TEST(Export, ANegativeResolutionStaysInTheBmpAndLeavesPngWithoutPhys)
{
    ScratchDirectory directory;
    TempFile input(OddRgbFile(-72));
    ASSERT_EQ(RunInProcess({"export", input.Path(), directory.PathOf("a.png")}).exitStatus, 0);
    ASSERT_EQ(RunInProcess({"export", input.Path(), directory.PathOf("a.bmp")}).exitStatus, 0);
    EXPECT_FALSE(PhysChunk(ReadWholeFile(directory.PathOf("a.png"))).present);
    const std::vector<unsigned char> bmp = ReadWholeFile(directory.PathOf("a.bmp"));
    // -72 / 0.0254 = -2834.65, cut towards zero to -2834 rather than rounded to -2835.
    EXPECT_EQ(Le32At(bmp, 38), -2834);
    EXPECT_EQ(Le32At(bmp, 42), -2834);
}

TEST(Export, ReplacesAnExistingOutputWhole)
{
    ScratchDirectory directory;
    // The old content is not a picture, so a successful decode further down shows that the new
    // file really took its place.
    WriteWholeFile(directory.PathOf("out.bmp"), std::vector<unsigned char>(100000, 'x'));
    TempFile input(RgbFile());
    ASSERT_EQ(RunInProcess({"export", input.Path(), directory.PathOf("out.bmp")}).exitStatus, 0);
    EXPECT_EQ(DecodedByStb(directory.PathOf("out.bmp")), LoadedPicture(RgbFile()));
    EXPECT_EQ(directory.Names(), std::vector<std::string>{"out.bmp"});
}

TEST(Export, NamesBeyondAsciiAreWrittenAndReplacedUnderTheirOwnSpelling)
{
    const std::string name = NameBeyondAscii(".png");
    if (name.empty()) {
        GTEST_SKIP() << "the ANSI code page has neither an accented letter nor the euro sign";
    }
    ScratchDirectory directory;
    TempFile input(RgbFile());
    const std::string output = directory.PathOf(name);
    // The output exists beforehand, so the run has to replace a file with such a name and not
    // merely create one.
    WriteWholeFile(output, std::vector<unsigned char>(1000, 'x'));
    const CliResult result = RunInProcess({"export", input.Path(), output});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(DecodedByStb(output), LoadedPicture(RgbFile()));
    EXPECT_EQ(directory.Count(), 1u);  // the temporary file went into its place
}

TEST(Export, NothingIsWrittenWhenThereIsNoPictureAndAnOldOutputStays)
{
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;  // in the message on stderr
    };
    // In the last row the loader reports success yet gives no bitmap, so the status alone does not
    // tell export whether there is anything to write.
    const Case cases[] = {
        {"zip", ZipFile(), "status -10 PSD_ERR_ZIP"},
        {"not a psd", NotPsdFile(), "status -2 PSD_ERR_HEADER"},
        {"raw data short: PSD_OK, nothing drawn", ShortRawFile(), "no picture was drawn"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchDirectory directory;
        WriteWholeFile(directory.PathOf("keep.png"), old);
        TempFile input(test.file);
        // Two outputs that do not exist yet and one that does: the former must not appear, and the
        // latter must keep its old bytes.
        for (const char* output : {"new.png", "new.bmp", "keep.png"}) {
            const CliResult result = RunInProcess({"export", input.Path(), directory.PathOf(output)});
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_NE(result.err.find(input.Path()), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(test.reason), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(directory.Names(), std::vector<std::string>{"keep.png"});
        EXPECT_EQ(ReadWholeFile(directory.PathOf("keep.png")), old);
    }
    const CliResult missing = RunInProcess({"export", "/nonexistent/in.psd", "/nonexistent/out.png"});
    EXPECT_EQ(missing.exitStatus, 1);
    // Neither path exists, and the message is about the input: its failure is reported ahead of
    // any trouble with the output.
    EXPECT_NE(missing.err.find("/nonexistent/in.psd: status -1 PSD_ERR_OPEN"), std::string::npos);
}

TEST(Export, AnUnwritableDestinationNamesTheOutputAndLeavesNothing)
{
    ScratchDirectory directory;
    TempFile input(RgbFile());
    const std::string output = directory.PathOf("no-such-dir/out.png");
    const CliResult result = RunInProcess({"export", input.Path(), output});
    EXPECT_EQ(result.exitStatus, 1);
    // Only the start of the message is compared, as the reason after "cannot create" is left open.
    EXPECT_EQ(result.err.rfind("orvane-cli: " + output + ": cannot create", 0), 0u) << result.err;
    EXPECT_TRUE(directory.Names().empty());

    // A directory in the output's place is refused before anything is written.
    std::filesystem::create_directory(directory.PathOf("taken.bmp"));
    const CliResult blocked = RunInProcess({"export", input.Path(), directory.PathOf("taken.bmp")});
    EXPECT_EQ(blocked.exitStatus, 1);
    EXPECT_EQ(blocked.err, "orvane-cli: " + directory.PathOf("taken.bmp") + ": " + "Is a directory" +
                               "; nothing written\n");
    EXPECT_EQ(directory.Names(), std::vector<std::string>{"taken.bmp"});
}

// A stream that takes no bytes (a file open only for reading): each encoder
// reports the failure instead of a file it did not write.
TEST(Export, EncodersThatCannotWriteSaySo)
{
    // This test calls the encoders directly, without the command line, because a stream that
    // refuses writing cannot be passed in as an operand.
    TempFile input(RgbFile());
    CPsdImageLoader loader;
    ASSERT_EQ(loader.LoadFile(input.Path().c_str()), PSD_OK);
    DibView picture;
    ASSERT_TRUE(ReadDib(loader.m_hBitmap, picture));
    ScratchDirectory directory;
    WriteWholeFile(directory.PathOf("read-only"), {'o', 'l', 'd'});
    // Both encoders share one signature: the picture, an open stream and a string that receives
    // the reason for a failure.
    const std::pair<const char*, bool (*)(const DibView&, std::FILE*, std::string&)> encoders[] = {
        {"png", WritePng},
        {"bmp", WriteBmp},
    };
    for (const auto& [name, encode] : encoders) {
        SCOPED_TRACE(name);
        // Mode "rb" needs an existing file, which is why it was written above. Writing to such a
        // stream fails.
        std::FILE* file = std::fopen(directory.PathOf("read-only").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string error;
        EXPECT_FALSE(encode(picture, file, error));
        EXPECT_FALSE(error.empty());
        // The stream belongs to the caller, so an encoder must not close it, even when it fails.
        std::fclose(file);
    }
    EXPECT_EQ(ReadWholeFile(directory.PathOf("read-only")), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

TEST(Export, FormatFollowsTheExtensionInAnyCase)
{
    EXPECT_EQ(ExportFormatFor("a.png"), ExportFormat::Png);
    EXPECT_EQ(ExportFormatFor("A.PnG"), ExportFormat::Png);
    EXPECT_EQ(ExportFormatFor("dir.bmp/a.BMP"), ExportFormat::Bmp);
    // Only the last extension counts; an earlier ".png" in the name does not.
    EXPECT_EQ(ExportFormatFor("a.png.jpg"), ExportFormat::Unknown);
    // Without the dot, "png" is a plain name and not an extension.
    EXPECT_EQ(ExportFormatFor("png"), ExportFormat::Unknown);
    // The extension has to match whole: starting with ".bmp" is not enough.
    EXPECT_EQ(ExportFormatFor(".bmpx"), ExportFormat::Unknown);
}
