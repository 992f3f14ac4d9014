// orvane-cli export -o DIR and thumbnail -o DIR: every input into DIR under
// its own name, the same files as the one-file commands write on any number
// of jobs, failures named and the others still converted, usage errors
// before anything is written, and a summary (or, with -q, failures only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psd/file_sized_memory.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"
#include "tests/support/picture.h"

#ifndef _WIN32
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tools/cli.h"
#endif

using namespace clitest;
using psdtest::TempFile;

namespace {

// Input files under names of the test's own choosing, in a directory.
class InputFolder {
   public:
    std::string Add(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_directory.PathOf(name);
        WriteWholeFile(path, {bytes.begin(), bytes.end()});
        return path;
    }

   private:
    ScratchDirectory m_directory;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(Batch, ExportWritesEveryFileAsTheOneFileFormDoesAndNamesEachFailure)
{
    InputFolder inputs;
    const std::string rgb = inputs.Add("rgb.psd", RgbFile());
    const std::string grey = inputs.Add("grey.16bit.psd", Grey16File());
    const std::string indexed = inputs.Add("indexed", IndexedFile());
    const std::string zip = inputs.Add("zip.psd", ZipFile());
    const std::string notPsd = inputs.Add("not.psd", NotPsdFile());
    const std::string thin = inputs.Add("thin.psd", ThinFile(3000, 2));
    for (const char* format : {"png", "bmp"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> first;
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            ScratchDirectory out;
            const CliResult result = RunInProcess({"export", "-j", jobs, "-o", out.PathOf(""), "--format",
                                                   format, rgb, grey, zip, indexed, notPsd, thin});
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, "");
            const std::string ext = std::string(".") + format;
            EXPECT_EQ(out.Names(), (std::vector<std::string>{"grey.16bit" + ext, "indexed" + ext, "rgb" + ext,
                                                             "thin" + ext}));
            EXPECT_TRUE(Contains(result.err, zip + ": status")) << result.err;
            EXPECT_TRUE(Contains(result.err, notPsd + ": status")) << result.err;
            EXPECT_TRUE(Contains(result.err, "4 converted, 2 failed, ")) << result.err;
            EXPECT_FALSE(Contains(result.err, "\r")) << "progress on a stream that is no terminal";
            // Each file is the one `export FILE OUT` writes.
            for (const auto& [input, name] : {std::pair{rgb, "rgb"}, std::pair{grey, "grey.16bit"},
                                              std::pair{indexed, "indexed"}, std::pair{thin, "thin"}}) {
                ScratchDirectory single;
                ASSERT_EQ(RunInProcess({"export", input, single.PathOf(name + ext)}).exitStatus, 0);
                EXPECT_EQ(ReadWholeFile(out.PathOf(name + ext)), ReadWholeFile(single.PathOf(name + ext)))
                    << name;
            }
        }
    }
}

// Files that each fit in the memory budget but not all together are
// converted one after another instead of failing or waiting on each other.
TEST(Batch, FilesTooLargeToHoldTogetherTakeTurnsWithinTheMemoryBudget)
{
    InputFolder inputs;
    std::vector<std::string> args = {"export", "-q", "-j", "4"};
    ScratchDirectory out;
    args.push_back("-o");
    args.push_back(out.PathOf(""));
    for (int i = 0; i < 6; ++i) {
        args.push_back(inputs.Add("halves" + std::to_string(i) + ".psd", HalvesFile(300, 200)));
    }
    // Each file holds about 360 KB at its largest; two would pass 512 KiB.
    SetFileSizedBudgetBytes(512 * 1024);
    const CliResult result = RunInProcess(args);
    SetFileSizedBudgetBytes(0);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(out.Names().size(), 6u);
}

TEST(Batch, ThumbnailsAreTheOneFileFormsAndQuietLeavesOnlyFailures)
{
    InputFolder inputs;
    const std::string halves = inputs.Add("halves.psd", HalvesFile(300, 200));
    const std::string thin = inputs.Add("thin.psd", ThinFile(3000, 2));
    const std::string zip = inputs.Add("zip.psd", ZipFile());
    ScratchDirectory out;
    const CliResult result =
        RunInProcess({"thumbnail", "-q", "-o", out.PathOf(""), "-s", "64", halves, zip, thin});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(out.Names(), (std::vector<std::string>{"halves.png", "thin.png"}));
    // One line: the failure, no summary.
    EXPECT_TRUE(Contains(result.err, zip + ": status")) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(DecodedByStb(out.PathOf("halves.png")), ExpectedThumbnail(HalvesFile(300, 200), 64));
    EXPECT_EQ(DecodedByStb(out.PathOf("thin.png")), ExpectedThumbnail(ThinFile(3000, 2), 64));

    ScratchDirectory all;
    const CliResult good = RunInProcess({"thumbnail", "-o", all.PathOf(""), halves, thin});
    EXPECT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_TRUE(Contains(good.err, "2 converted, 0 failed, ")) << good.err;
    EXPECT_EQ(DecodedByStb(all.PathOf("halves.png")), ExpectedThumbnail(HalvesFile(300, 200), 256));
}

// An output that cannot be put in place (a directory stands under its name)
// fails alone; the other files are still converted, and nothing partial is
// left behind.
TEST(Batch, AnOutputThatCannotBeWrittenFailsAloneAndLeavesNothingPartial)
{
    InputFolder inputs;
    const std::string a = inputs.Add("a.psd", RgbFile());
    const std::string b = inputs.Add("b.psd", OddRgbFile(72));
    ScratchDirectory out;
    std::filesystem::create_directory(out.PathOf("a.png"));
    const CliResult result = RunInProcess({"export", "-o", out.PathOf(""), a, b});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Contains(result.err, out.PathOf("a.png") + ": Is a directory; nothing written"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "1 converted, 1 failed, ")) << result.err;
    EXPECT_EQ(out.Names(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_TRUE(std::filesystem::is_directory(out.PathOf("a.png")));
}

TEST(Batch, UsageErrorsGiveTwoAndWriteNothing)
{
    InputFolder inputs;
    const std::string a = inputs.Add("a.psd", RgbFile());
    ScratchDirectory other;
    const std::string sameName = other.PathOf("a.psd");
    WriteWholeFile(sameName, ReadWholeFile(a));
    ScratchDirectory out;
    const std::string dir = out.PathOf("");
    const std::string notDirectory = other.PathOf("a.psd");
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{"export", "-o", dir, a, sameName}, "would both write"},
        {{"export", "-o", dir, "--format", "gif", a}, "--format takes png or bmp"},
        {{"export", "-o", dir, "-j", "0", a}, "-j takes a whole number"},
        {{"export", "-o", dir, "-x", a}, "unknown option -x"},
        {{"export", "-o", dir}, "-o DIR needs at least one FILE"},
        {{"export", a, "-o"}, "-o needs a DIR"},
        {{"export", "-o", dir, "-j", "65", a}, "-j takes a whole number from 1 to 64"},
        {{"export", "-q", a, out.PathOf("a.png")}, "-q goes with -o DIR"},
        {{"export", "-o", dir, a, "-"}, "standard input (-) has no name"},
        {{"export", "-o", notDirectory, a}, "is not a directory"},
        {{"export", "-o", dir, "-s", "64", a}, "unknown option -s"},
        {{"thumbnail", "-o", dir, "-s", "0", a}, "SIZE must be a whole number"},
    };
    for (const Case& test : cases) {
        std::string line;
        for (const std::string& argument : test.arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        const CliResult result = RunInProcess(test.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_TRUE(Contains(result.err, test.reason)) << result.err;
        EXPECT_EQ(out.Count(), 0u);
    }
}

#ifndef _WIN32
// A pipe among the files is refused with the others' failures, not waited
// on for a writer that never comes.
TEST(Batch, APipeAmongTheFilesIsRefusedNotWaitedOn)
{
    InputFolder inputs;
    ScratchDirectory out;
    const std::string good = inputs.Add("good.psd", ThinFile(20, 10));
    const std::string pipe = inputs.Add("pipe.psd", Bytes());
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const CliResult result = RunInProcess({"export", "-q", "-o", out.PathOf(""), pipe, good});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Contains(result.err, pipe + ": status -1 PSD_ERR_OPEN: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "not a regular file (use - to read a pipe or device as standard input)"))
        << result.err;
    EXPECT_EQ(out.Names(), std::vector<std::string>{"good.png"});
}

// On a terminal: one line redrawn in place with the count, the current file
// and the times, cleared before the summary.
TEST(Batch, ProgressIsOneUpdatingLineOnATerminal)
{
    InputFolder inputs;
    std::vector<std::string> arguments = {"export", "-j", "2", "-o"};
    ScratchDirectory out;
    arguments.push_back(out.PathOf(""));
    for (int i = 0; i < 6; ++i) {
        arguments.push_back(inputs.Add("f" + std::to_string(i) + ".psd", ThinFile(2000, 40)));
    }
    int terminal = -1;
    int program = -1;
    ASSERT_EQ(openpty(&terminal, &program, nullptr, nullptr, nullptr), 0);
    std::string shown;
    std::thread reader([&] {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(terminal, chunk, sizeof chunk)) > 0) {
            shown.append(chunk, static_cast<std::size_t>(got));
        }
    });
    std::FILE* err = fdopen(program, "w");
    ASSERT_NE(err, nullptr);
    std::vector<const char*> argv = {"orvane-cli"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::FILE* devNull = std::fopen("/dev/null", "w");
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), devNull, err);
    std::fclose(devNull);
    std::fclose(err);  // the reader then meets the end
    reader.join();
    close(terminal);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Contains(shown, "\rorvane-cli: 6/6 ")) << shown;
    EXPECT_TRUE(Contains(shown, " elapsed, ")) << shown;
    EXPECT_TRUE(Contains(shown, " left")) << shown;
    EXPECT_TRUE(Contains(shown, "f5.psd") || Contains(shown, "f4.psd")) << shown;
    // The summary stands alone on its line, after the progress was cleared.
    const std::size_t summary = shown.rfind("orvane-cli: 6 converted, 0 failed, ");
    ASSERT_NE(summary, std::string::npos) << shown;
    EXPECT_EQ(shown[summary - 1], '\r');
    EXPECT_FALSE(Contains(shown.substr(summary), "elapsed"));
}
#endif
