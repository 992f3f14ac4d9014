// orvane-cli thumbnail: PNG files of the fitted size read back by an
// independent decoder (stb_image) and equal to the scaler's result; usage
// errors; failed and undrawn loads leave nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"

using namespace clitest;
using psdtest::Picture;
using psdtest::TempFile;

TEST(Thumbnail, WritesThePictureFittedIntoTheSizeAsPng)
{
    struct Case {
        const char* name;
        Bytes file;
        // Either empty or exactly two strings, "-s" and the number; the comparison below takes the
        // number from size[1].
        std::vector<std::string> size;  // the -s option, when given
        int width, height;
    };
    const Case cases[] = {
        {"halves 300 x 200, default size", HalvesFile(300, 200), {}, 256, 171},
        {"rgb 5 x 3, default size: never enlarged", RgbFile(), {}, 5, 3},
        {"halves 300 x 200 in 128", HalvesFile(300, 200), {"-s", "128"}, 128, 85},
        {"halves 300 x 200 in 1", HalvesFile(300, 200), {"-s", "1"}, 1, 1},
        {"odd rgb 7 x 5 in 4", OddRgbFile(72), {"-s", "4"}, 4, 3},
        {"grey 16-bit 3 x 2 in 4096", Grey16File(), {"-s", "4096"}, 3, 2},
        {"cmyk 16-bit 4 x 4 in 3", Cmyk16File(), {"-s", "3"}, 3, 3},
        {"indexed 4 x 2 in 2", IndexedFile(), {"-s", "2"}, 2, 1},
        {"thin 4000 x 10, default size", ThinFile(4000, 10), {}, 256, 1},
        {"thin 4000 x 10 in 4096: never enlarged", ThinFile(4000, 10), {"-s", "4096"}, 4000, 10},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFile input(test.file);
        ScratchDirectory directory;
        std::vector<std::string> arguments = {"thumbnail"};
        arguments.insert(arguments.end(), test.size.begin(), test.size.end());
        arguments.push_back(input.Path());
        arguments.push_back(directory.PathOf("out.png"));
        const CliResult result = RunInProcess(arguments);
        // A fatal check, as there would be no output worth decoding. It ends the whole test, so
        // the cases after a failing one do not run.
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
        const Picture written = DecodedByStb(directory.PathOf("out.png"));
        EXPECT_EQ(written.width, test.width);
        EXPECT_EQ(written.height, test.height);
        // ExpectedThumbnail computes its own size with FitWithin, so a mistake in the fit shared
        // with the command would go unnoticed here; the literal sizes checked just before catch
        // it.
        EXPECT_EQ(written, ExpectedThumbnail(test.file, test.size.empty() ? 256 : std::stoi(test.size[1])));
        // The output must be the sole entry, which also rules out a temporary file left beside it.
        EXPECT_EQ(directory.Names(), std::vector<std::string>{"out.png"});
    }
}

// Checks colours against values worked out by hand, not against ExpectedThumbnail, so an averaging
// mistake common to both sides still shows. The height is 85, which makes rows 0, 42 and 84 the
// top, the middle and the bottom.
TEST(Thumbnail, KeepsTheColoursOfTheAreasItAverages)
{
    TempFile input(HalvesFile(300, 200));
    ScratchDirectory directory;
    ASSERT_EQ(RunInProcess({"thumbnail", "-s", "128", input.Path(), directory.PathOf("t.png")}).exitStatus,
              0);
    const Picture written = DecodedByStb(directory.PathOf("t.png"));
    // Fatal, because the column numbers below mean something only at this width.
    ASSERT_EQ(written.width, 128);
    // Column 63 covers source columns 147.7 to 150.0: red alone; column 64
    // covers 150.0 to 152.3: blue alone. The halves meet on a cell edge.
    for (const int y : {0, 42, 84}) {
        EXPECT_EQ(written.At(0, y), RGB(255, 0, 0));
        EXPECT_EQ(written.At(63, y), RGB(255, 0, 0));
        EXPECT_EQ(written.At(64, y), RGB(0, 0, 255));
        EXPECT_EQ(written.At(127, y), RGB(0, 0, 255));
    }
    // 3 columns into 2: the middle source column is split between the two.
    TempFile narrow(HalvesFile(3, 1));  // red, blue, blue
    ASSERT_EQ(RunInProcess({"thumbnail", "-s", "2", narrow.Path(), directory.PathOf("n.png")}).exitStatus, 0);
    const Picture split = DecodedByStb(directory.PathOf("n.png"));
    ASSERT_EQ(split.width, 2);
    EXPECT_EQ(split.At(0, 0), RGB(170, 0, 85));  // (red + blue / 2) / 1.5
    // The second column takes the other half of the middle blue and the whole last one: (255 / 2 +
    // 255) / 1.5 = 255.
    EXPECT_EQ(split.At(1, 0), RGB(0, 0, 255));
}

// File managers hand thumbnailers temporary names of their own, with or
// without an extension; the installed entry asks for PNG by --format.
TEST(Thumbnail, WithFormatPngTheOutputIsPngWhateverItsNameAndReplacesAnOldFileWhole)
{
    TempFile input(RgbFile());
    ScratchDirectory directory;
    // The old content is no picture at all, so the signature and decoding checks below can pass
    // only if the command really replaced it.
    WriteWholeFile(directory.PathOf("thumb.tmp"), std::vector<unsigned char>(100000, 'x'));
    ASSERT_EQ(RunInProcess({"thumbnail", "--format", "png", input.Path(), directory.PathOf("thumb.tmp")})
                  .exitStatus,
              0);
    const std::vector<unsigned char> png = ReadWholeFile(directory.PathOf("thumb.tmp"));
    // Keeps the comparison of eight bytes from reading past the end of a shorter file.
    ASSERT_GE(png.size(), 8u);
    // Decoding alone would not prove the format, since stb_image finds it from the content and
    // reads BMP as well.
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(DecodedByStb(directory.PathOf("thumb.tmp")), ExpectedThumbnail(RgbFile(), 256));
    EXPECT_EQ(directory.Names(), std::vector<std::string>{"thumb.tmp"});
    // Without it, thumbnail takes the output names that export takes, and no others.
    const CliResult refused = RunInProcess({"thumbnail", input.Path(), directory.PathOf("thumb.tmp")});
    EXPECT_EQ(refused.exitStatus, 2);
    // rfind with position 0 can match only at the very start, so a result of 0 means that stderr
    // begins with this text; more may follow it. The other tests here use the same idiom.
    EXPECT_EQ(refused.err.rfind("orvane-cli: " + directory.PathOf("thumb.tmp") +
                                    ": the output name must end in .png or .bmp\n",
                                0),
              0u)
        << refused.err;
    // The refused run must leave the thumbnail of the first run untouched.
    EXPECT_EQ(DecodedByStb(directory.PathOf("thumb.tmp")), ExpectedThumbnail(RgbFile(), 256));
}

// The first run shows that options ahead of the -- still count: the 5 x 3 picture comes out 2
// wide. The second shows that nothing after it is taken as an option, and b.png must not appear.
TEST(Thumbnail, OptionsEndAtDoubleDash)
{
    TempFile input(RgbFile());
    ScratchDirectory directory;
    EXPECT_EQ(
        RunInProcess({"thumbnail", "-s", "2", "--", input.Path(), directory.PathOf("a.png")}).exitStatus, 0);
    EXPECT_EQ(DecodedByStb(directory.PathOf("a.png")).width, 2);
    // After --, "-s" is a file name: three operands.
    const CliResult result = RunInProcess({"thumbnail", "--", "-s", input.Path(), directory.PathOf("b.png")});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(directory.Names(), std::vector<std::string>{"a.png"});
}

TEST(Thumbnail, UsageErrorsGiveTwoAndWriteNothing)
{
    // A valid picture, so the arguments are the sole reason for a run to fail.
    TempFile good(RgbFile());
    ScratchDirectory directory;
    const std::string out = directory.PathOf("out.png");
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The refused sizes include forms that a lenient number parser would let through: a sign, a
    // leading space, trailing letters, and a value too large for 32 bits. The case ending in "-s"
    // shows that an option is recognised after the operands too.
    const Case cases[] = {
        {{"thumbnail"}, "thumbnail needs exactly one FILE and one OUT"},
        {{"thumbnail", good.Path()}, "thumbnail needs exactly one FILE and one OUT"},
        {{"thumbnail", good.Path(), out, out}, "thumbnail needs exactly one FILE and one OUT"},
        {{"thumbnail", good.Path(), out, "-s"}, "-s needs a SIZE"},
        {{"thumbnail", "-s", "0", good.Path(), out}, "SIZE must be a whole number from 1 to 4096, not '0'"},
        {{"thumbnail", "-s", "4097", good.Path(), out},
         "SIZE must be a whole number from 1 to 4096, not '4097'"},
        {{"thumbnail", "-s", "-5", good.Path(), out}, "SIZE must be a whole number from 1 to 4096, not '-5'"},
        {{"thumbnail", "-s", "+5", good.Path(), out}, "SIZE must be a whole number from 1 to 4096, not '+5'"},
        {{"thumbnail", "-s", "12px", good.Path(), out},
         "SIZE must be a whole number from 1 to 4096, not '12px'"},
        {{"thumbnail", "-s", "", good.Path(), out}, "SIZE must be a whole number from 1 to 4096, not ''"},
        {{"thumbnail", "-s", "99999999999", good.Path(), out},
         "SIZE must be a whole number from 1 to 4096, not '99999999999'"},
        {{"thumbnail", "-s", " 64", good.Path(), out},
         "SIZE must be a whole number from 1 to 4096, not ' 64'"},
        {{"thumbnail", "--size", "64", good.Path(), out}, "unknown option --size"},
    };
    for (const Case& test : cases) {
        const CliResult result = RunInProcess(test.arguments);
        EXPECT_EQ(result.exitStatus, 2) << test.message;
        // The newline belongs to the match, so the message must end exactly there; the usage line
        // is looked for separately, anywhere in stderr.
        EXPECT_EQ(result.err.rfind(std::string("orvane-cli: ") + test.message + "\n", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("orvane-cli thumbnail [-s SIZE] FILE OUT.png"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    // The cases that name an output share one path in this directory, so a single look after the
    // loop covers them. It must come before the accepted sizes below, which do write there.
    EXPECT_TRUE(directory.Names().empty());
    // The edges of the range are accepted.
    for (const char* size : {"1", "4096", "0064"}) {
        // "0064" shows that leading zeros are allowed.
        EXPECT_EQ(RunInProcess({"thumbnail", "-s", size, good.Path(), out}).exitStatus, 0) << size;
    }
}

// A load can fail with a status or end with PSD_OK and no picture; the command must answer both
// with exit status 1 and leave the directory as it was.
TEST(Thumbnail, FailedAndUndrawnLoadsGiveOneAndLeaveNothing)
{
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;  // in the status line on stderr
    };
    const Case cases[] = {
        {"zip", ZipFile(), "status -10 PSD_ERR_ZIP"},
        {"not a psd", NotPsdFile(), "status -2 PSD_ERR_HEADER"},
        {"empty", Bytes{}, "status -2 PSD_ERR_HEADER"},
        {"raw data short: PSD_OK, nothing drawn", ShortRawFile(), "no picture was drawn"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchDirectory directory;
        WriteWholeFile(directory.PathOf("keep.png"), old);
        TempFile input(test.file);
        // The first name must not be created, and the second, which already exists, must not be
        // emptied or replaced. Both are verified once the two runs are over.
        for (const char* output : {"new.png", "keep.png"}) {
            const CliResult result =
                RunInProcess({"thumbnail", "-s", "64", input.Path(), directory.PathOf(output)});
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.err.rfind("orvane-cli: " + input.Path() + ": ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(test.reason), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("; nothing written\n"), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(directory.Names(), std::vector<std::string>{"keep.png"});
        EXPECT_EQ(ReadWholeFile(directory.PathOf("keep.png")), old);
    }
    // Neither path exists, and the message must name the input: the failed load is what gets
    // reported, not the output that could not have been created either.
    const CliResult missing = RunInProcess({"thumbnail", "/nonexistent/in.psd", "/nonexistent/out.png"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("/nonexistent/in.psd: status -1 PSD_ERR_OPEN"), std::string::npos);
}

// The input is good and the parent directory of the output is missing, so the message has to name
// the output. The empty listing also shows that the command does not create the missing directory.
TEST(Thumbnail, AnUnwritableDestinationGivesOneAndLeavesNothing)
{
    ScratchDirectory directory;
    TempFile input(RgbFile());
    const std::string output = directory.PathOf("no-such-dir/out.png");
    const CliResult result = RunInProcess({"thumbnail", input.Path(), output});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind("orvane-cli: " + output + ": cannot create", 0), 0u) << result.err;
    EXPECT_TRUE(directory.Names().empty());
}
