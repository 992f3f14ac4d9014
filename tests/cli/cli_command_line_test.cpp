// orvane-cli's command line, the same in every command: each bad option,
// operand and environment value is a usage error (status 2) that says what
// is wrong and writes nothing; --version and each command's --help.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"

#ifndef _WIN32
#include "tests/cli/program_run.h"
#endif

using namespace clitest;
using psdtest::TempFile;

namespace {

// The words of a row with "{in}" standing for the input file and "{dir}/"
// for the scratch directory.
std::string Fill(std::string text, const std::string& input, const ScratchDirectory& directory)
{
    // Each pass searches from the start again, so a row may use the marker more than once, but the
    // path put in must not contain "{in}" itself or the loop would not end.
    for (std::size_t at = text.find("{in}"); at != std::string::npos; at = text.find("{in}")) {
        text.replace(at, 4, input);
    }
    // The slash belongs to the marker: all six characters give way to PathOf(""), so that path has
    // to end in its own separator for "{dir}/o.png" to name a file inside the directory.
    for (std::size_t at = text.find("{dir}/"); at != std::string::npos; at = text.find("{dir}/")) {
        text.replace(at, 6, directory.PathOf(""));
    }
    return text;
}

// What the tests compare after a run, in one shape for both branches of RunWith, which get
// different result types from RunInProcess and RunProgram.
struct RunOutcome {
    int exitStatus;
    std::string out;
    std::string err;
};

// With environment variables set: in a process of its own off Windows, so
// that the loader of this one never reads them; in-process on Windows, where
// only values that refuse the run come (the loader never starts then), and
// the variables are put back afterwards.
RunOutcome RunWith(const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment)
{
#ifdef _WIN32
    // getenv's pointer may not outlast the _putenv_s call that follows, so the old value is copied
    // into a string first. A variable that was unset is saved as "", and _putenv_s with an empty
    // value removes the variable, so the restoring loop leaves it unset again.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const auto& [name, value] : environment) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old != nullptr ? old : "");
        _putenv_s(name.c_str(), value.c_str());
    }
    // The command must run while the new values are in force, so its result is kept here and
    // returned only after the variables are back.
    const CliResult result = RunInProcess(arguments);
    for (const auto& [name, value] : saved) {
        _putenv_s(name.c_str(), value.c_str());
    }
    return {result.exitStatus, result.out, result.err};
#else
    ProgramOptions options;
    options.arguments = arguments;
    options.environment = environment;
    const ProgramResult result = RunProgram(options);
    return {result.exitStatus, result.out, result.err};
#endif
}

}  // namespace

// Table-driven: a row gives the words after the program's name, the variables to set and the
// expected first line of stderr. Every row must end with status 2, nothing on stdout and an empty
// scratch directory.
TEST(CommandLine, EachBadOptionOperandOrEnvironmentValueIsAUsageErrorThatWritesNothing)
{
    TempFile input(RgbFile());
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* message;  // the first line on stderr, after "orvane-cli: "
    };
    // The long ends of the two environment messages. A row holds only the start, with its trailing
    // blank, so "ORVANE_THREADS='0' " plus this text makes the full line to compare.
    const std::string threads = "is not a whole number of threads, 1 or more (unset, one per core)";
    const std::string memory =
        "is not a whole number of mebibytes, 1 or more (unset, the budget is half the "
        "machine's memory)";
    // Words are passed on as they stand, so spelling matters: "-s0" carries its value attached and
    // the message quotes '0', while the "--format" after "--" counts as an operand, which gives
    // export three of them and so the complaint about FILE and OUT.
    const Case cases[] = {
        // Options, alike in every command.
        {{"--bogus"}, {}, "unknown option --bogus"},
        {{"info", "--bogus", "{in}"}, {}, "unknown option --bogus"},
        {{"export", "{in}", "{dir}/o.png", "--bogus"}, {}, "unknown option --bogus"},
        {{"thumbnail", "-x", "{in}", "{dir}/o.png"}, {}, "unknown option -x"},
        {{"info", "--json=yes", "{in}"}, {}, "--json takes no value"},
        {{"info", "-jx", "{in}"}, {}, "unknown option -jx"},
        {{"export", "{in}", "{dir}/o.png", "--format"}, {}, "--format needs a FORMAT"},
        {{"thumbnail", "{in}", "{dir}/o.png", "--format"}, {}, "--format needs a FORMAT"},
        {{"export", "--format", "jpeg", "{in}", "{dir}/o.png"}, {}, "--format takes png or bmp, not 'jpeg'"},
        {{"thumbnail", "--format=", "{in}", "{dir}/o.png"}, {}, "--format takes png or bmp, not ''"},
        {{"export", "--format=bmp", "{in}", "{dir}/o.png"},
         {},
         "{dir}/o.png: the name says PNG but --format asks for bmp"},
        {{"export", "--background", "#12345g", "{in}", "{dir}/o.png"},
         {},
         "--background takes #rrggbb, rrggbb or a name (white, black, grey, gray, red, green, blue), not "
         "'#12345g'"},
        {{"thumbnail", "--background=fff", "{in}", "{dir}/o.png"},
         {},
         "--background takes #rrggbb, rrggbb or a name (white, black, grey, gray, red, green, blue), not 'fff'"},
        {{"export", "-o", "{dir}/", "--background", "rebeccapurple", "{in}"},
         {},
         "--background takes #rrggbb, rrggbb or a name (white, black, grey, gray, red, green, blue), not "
         "'rebeccapurple'"},
        {{"thumbnail", "{in}", "{dir}/o.png", "--background"}, {}, "--background needs a COLOUR"},
        {{"thumbnail", "-s"}, {}, "-s needs a SIZE"},
        {{"thumbnail", "-s0", "{in}", "{dir}/o.png"},
         {},
         "SIZE must be a whole number from 1 to 4096, not '0'"},
        // Operands: both picture commands take the same output names.
        {{"export", "{in}", "{dir}/o.jpg"}, {}, "{dir}/o.jpg: the output name must end in .png or .bmp"},
        {{"thumbnail", "{in}", "{dir}/o.jpg"}, {}, "{dir}/o.jpg: the output name must end in .png or .bmp"},
        {{"export", "{in}", "{dir}/o"}, {}, "{dir}/o: the output name must end in .png or .bmp"},
        {{"thumbnail", "{in}", "{dir}/o"}, {}, "{dir}/o: the output name must end in .png or .bmp"},
        {{"export", "--", "{in}", "{dir}/o.png", "--format"},
         {},
         "export needs exactly one FILE and one OUT"},
        {{"info", "-", "{in}", "-"}, {}, "standard input (-) can be read only once"},
        {{"help", "show"}, {}, "unknown command show"},
        // The loader's environment, checked before anything loads.
        {{"info", "{in}"}, {{"ORVANE_THREADS", "0"}}, "ORVANE_THREADS='0' "},
        {{"info", "{in}"}, {{"ORVANE_THREADS", "-2"}}, "ORVANE_THREADS='-2' "},
        {{"export", "{in}", "{dir}/o.png"}, {{"ORVANE_THREADS", "four"}}, "ORVANE_THREADS='four' "},
        {{"thumbnail", "{in}", "{dir}/o.png"}, {{"ORVANE_THREADS", "4 "}}, "ORVANE_THREADS='4 ' "},
        {{"info", "{in}"}, {{"ORVANE_MAX_MEMORY_MB", "0"}}, "ORVANE_MAX_MEMORY_MB='0' "},
        {{"export", "{in}", "{dir}/o.bmp"}, {{"ORVANE_MAX_MEMORY_MB", "1.5"}}, "ORVANE_MAX_MEMORY_MB='1.5' "},
        {{"thumbnail", "{in}", "{dir}/o.png"},
         {{"ORVANE_MAX_MEMORY_MB", "1099511627776"}},  // 2^40 MiB, beyond the loader's range
         "ORVANE_MAX_MEMORY_MB='1099511627776' "},
    };
    for (const Case& test : cases) {
        // A new directory for each row, so that a file left by one row cannot be mistaken for the
        // output of the next.
        ScratchDirectory directory;
        std::vector<std::string> arguments;
        for (const std::string& word : test.arguments) {
            arguments.push_back(Fill(word, input.Path(), directory));
        }
        // The expected message is filled in as well, because the complaints about output names
        // quote the path the command was given.
        std::string message = "orvane-cli: " + Fill(test.message, input.Path(), directory);
        if (!test.environment.empty()) {
            // Only the first variable is looked at, and any name but ORVANE_THREADS gets the
            // memory text. A row that sets two variables, or a third kind, would need a change
            // here.
            const std::string& name = test.environment[0].first;
            message += name == "ORVANE_THREADS" ? threads : memory;
        }
        SCOPED_TRACE(message);
        const RunOutcome result = RunWith(arguments, test.environment);
        EXPECT_EQ(result.exitStatus, 2);
        // Cuts at the first carriage return or newline, so further lines on stderr are allowed and
        // not compared. Without a line end, find_first_of gives npos and substr keeps the whole
        // text.
        const std::string firstLine = result.err.substr(0, result.err.find_first_of("\r\n"));
        EXPECT_EQ(firstLine, message) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(directory.Names().empty());
    }
}

TEST(CommandLine, EmptyEnvironmentValuesAreUnsetAndGoodOnesWork)
{
    TempFile input(RgbFile());
    // An empty value must behave like no value at all, unlike "0" in the test above, which is
    // refused. A thread count that is too large is accepted rather than refused.
    const std::vector<std::pair<std::string, std::string>> settings[] = {
        {{"ORVANE_THREADS", ""}, {"ORVANE_MAX_MEMORY_MB", ""}},
        {{"ORVANE_THREADS", "1"}, {"ORVANE_MAX_MEMORY_MB", "64"}},
        {{"ORVANE_THREADS", "999"}},  // more than the loader's 32 means 32
    };
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows the loop below never runs. RunWith would run
    // these good values in-process there, and putting the variables back would not undo what the
    // loader has already taken from them.
    GTEST_SKIP() << "the loader would keep the budget for the rest of this process";
#endif
    for (const auto& environment : settings) {
        const RunOutcome result = RunWith({"info", input.Path()}, environment);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // Nothing on stderr: even the value 999 passes without a warning.
        EXPECT_EQ(result.err, "");
    }
}

TEST(CommandLine, VersionAndEachCommandsHelpGoToStandardOutput)
{
    const CliResult version = RunInProcess({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // The version is joined to the text as adjacent literals, so ORVANE_PROJECT_VERSION must be
    // defined as a quoted string.
    EXPECT_EQ(version.out, "orvane-cli " ORVANE_PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
    struct Case {
        std::vector<std::string> arguments;
        // The help text must start with this, while the strings in tells may stand anywhere in it.
        const char* usage;
        std::vector<const char*> tells;
    };
    const std::vector<const char*> everywhere = {"Exit status:", "ORVANE_THREADS", "ORVANE_MAX_MEMORY_MB"};
    // The row with "x.psd", "--help" and "--bogus" fixes an order of precedence: help is printed
    // with status 0 although an unknown option follows it, and although the test creates no such
    // input file.
    const Case cases[] = {
        {{"--help"}, "usage: orvane-cli info", {"export", "thumbnail", "--version"}},
        {{"help"}, "usage: orvane-cli info", {"export", "thumbnail"}},
        {{"info", "--help"},
         "usage: orvane-cli info [OPTIONS] FILE...",
         {"--json", "image_data_ended_early"}},
        {{"help", "info"}, "usage: orvane-cli info [OPTIONS] FILE...", {"--json"}},
        {{"export", "-h"},
         "usage: orvane-cli export [OPTIONS] FILE OUT",
         {"--format", ".png", ".bmp", "--background COLOUR"}},
        {{"export", "x.psd", "--help", "--bogus"}, "usage: orvane-cli export", {"--format"}},
        {{"thumbnail", "--help"},
         "usage: orvane-cli thumbnail [OPTIONS] FILE OUT",
         {"-s SIZE", "4096", "256", "--format", ".png", ".bmp"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments[0] + " " + (test.arguments.size() > 1 ? test.arguments[1] : ""));
        const CliResult result = RunInProcess(test.arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        // rfind with position 0 can match only at the very start, so 0 means that the output
        // begins with the usage line, and npos that it does not.
        EXPECT_EQ(result.out.rfind(test.usage, 0), 0u) << result.out;
        std::vector<const char*> tells = test.tells;
        // The row is const, so its list is copied before the texts that every help page must hold
        // are added.
        tells.insert(tells.end(), everywhere.begin(), everywhere.end());
        for (const char* text : tells) {
            EXPECT_NE(result.out.find(text), std::string::npos) << text << " in\n" << result.out;
        }
    }
}
