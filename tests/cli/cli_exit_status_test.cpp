// orvane-cli's exit statuses: 0 when every file loaded (and, for export, was
// written), 1 otherwise, 2 for a command line it cannot run; and the real
// program keeps them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"
#include "tools/picture_export.h"

#ifdef _WIN32
// The C runtime runs the line through cmd.exe /c, which takes double quotes
// and drops the line's first and last quote: the outer pair is for it.
// _pclose returns the program's exit code itself.
namespace {
// The text must not contain a double quote, which would end the quoting early.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}
std::FILE* StartShell(const std::string& line)
{
    // For example, the line "prog" info "a.psd" goes out as ""prog" info "a.psd"", and cmd.exe
    // strips it back to the first form.
    return _popen(("\"" + line + "\"").c_str(), "r");
}
int FinishShell(std::FILE* pipe)
{
    return _pclose(pipe);
}
}  // namespace
#else
#include <sys/wait.h>

namespace {
// Within single quotes the shell expands nothing, so spaces and dollar signs in a path arrive as
// they are. The text itself must not contain a single quote.
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}
std::FILE* StartShell(const std::string& line)
{
    return popen(line.c_str(), "r");
}
int FinishShell(std::FILE* pipe)
{
    // pclose gives a wait status, not the exit code, so the code has to be extracted with the
    // macros. A program ended by a signal yields -1, which equals none of the statuses expected
    // here.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace
#endif

using namespace clitest;
using psdtest::TempFile;

TEST(ExitStatus, UsageErrorsGiveTwoAndSayWhatIsWrong)
{
    TempFile good(RgbFile());
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The first row passes no words at all, not even a command. The last one is refused for the
    // output's name alone, although its input is good.
    const Case cases[] = {
        {{}, "no command given"},
        {{"show", good.Path()}, "unknown command show"},
        {{"info"}, "info needs at least one file"},
        {{"info", "--json"}, "info needs at least one file"},
        {{"info", "--jsn", good.Path()}, "unknown option --jsn"},
        {{"export", good.Path()}, "export needs exactly one FILE and one OUT"},
        {{"export", good.Path(), "a.png", "b.png"}, "export needs exactly one FILE and one OUT"},
        {{"export", good.Path(), "out.jpg"}, "out.jpg: the output name must end in .png or .bmp"},
    };
    for (const Case& test : cases) {
        const CliResult result = RunInProcess(test.arguments);
        EXPECT_EQ(result.exitStatus, 2) << test.message;
        // The newline is part of the expected prefix, so the first line must end exactly where the
        // message does.
        EXPECT_EQ(result.err.rfind(std::string("orvane-cli: ") + test.message + "\n", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("usage: orvane-cli info [--json] FILE..."), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
}

TEST(ExitStatus, InfoIsZeroOnlyWhenEveryFileLoaded)
{
    TempFile good(RgbFile());
    TempFile undrawn(ShortRawFile());
    TempFile zip(ZipFile());
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
    };
    // One failed file decides the status wherever it stands: the zip file gives 1 both after and
    // before a good one. The undrawn file separates the commands, since info returns 0 for it and
    // export returns 1.
    const Case cases[] = {
        {{"info", good.Path()}, 0},
        {{"info", "--json", good.Path(), good.Path()}, 0},
        {{"info", undrawn.Path()}, 0},  // PSD_OK, although nothing was drawn
        {{"info", good.Path(), zip.Path()}, 1},
        {{"info", "--json", zip.Path(), good.Path()}, 1},
        {{"info", "/nonexistent.psd"}, 1},
        {{"export", good.Path(), "/nonexistent-dir/out.bmp"}, 1},
        {{"export", undrawn.Path(), "/nonexistent-dir/out.bmp"}, 1},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(RunInProcess(test.arguments).exitStatus, test.exitStatus) << test.arguments.back();
    }
}

TEST(ExitStatus, HelpGoesToStandardOutput)
{
    const CliResult result = RunInProcess({"--help"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.rfind("usage: orvane-cli", 0), 0u);
    EXPECT_EQ(result.err, "");
}

#ifdef ORVANE_CLI_PROGRAM
// The program itself, as a shell runs it: its exit status and its two streams.
TEST(Program, ExitStatusesAndStreamsReachTheShell)
{
    TempFile good(RgbFile());
    TempFile zip(ZipFile());
    ScratchDirectory directory;
    const std::string program = ORVANE_CLI_PROGRAM;
    // Each run redirects its standard error here and overwrites what the previous run left, so the
    // file tells only about the latest run.
    const std::string err = directory.PathOf("err.txt");
    // Runs the program through the shell, replaces out with its standard output and returns its
    // exit status. The caller quotes any paths within arguments.
    const auto run = [&](const std::string& arguments, std::string& out) {
        std::FILE* pipe = StartShell(Quoted(program) + " " + arguments + " 2>" + Quoted(err));
        out.clear();
        char chunk[4096];
        std::size_t got = 0;
        // The pipe is read to its end before it is closed, so the program is never cut off while
        // writing. Only the bytes received are appended, as chunk has no terminator.
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            out.append(chunk, got);
        }
        return FinishShell(pipe);
    };
    std::string out;
    EXPECT_EQ(run("info --json " + Quoted(good.Path()), out), 0);
    EXPECT_EQ(out.rfind("{\"path\":", 0), 0u);
    EXPECT_EQ(run("info " + Quoted(zip.Path()), out), 1);
    // info reports a file that failed to load on standard output, next to its results, so the
    // status name is looked for there.
    EXPECT_NE(out.find("PSD_ERR_ZIP"), std::string::npos);
    EXPECT_EQ(run("info", out), 2);
    // This has to be read before the next run, which empties err.txt again.
    const std::vector<unsigned char> message = ReadWholeFile(err);
    EXPECT_EQ(
        std::string(message.begin(), message.end()).rfind("orvane-cli: info needs at least one file", 0), 0u);
    EXPECT_EQ(run("export " + Quoted(good.Path()) + " " + Quoted(directory.PathOf("p.bmp")), out), 0);
    // err.txt comes from the redirection and p.bmp from the export; a third name would be a
    // leftover of the program.
    EXPECT_EQ(directory.Names(), (std::vector<std::string>{"err.txt", "p.bmp"}));
}
#endif
