// orvane-cli.exe on the Windows command line, where the shell hands the
// program wildcard patterns as typed: the program expands them at start-up as
// other command-line tools do, names with spaces and letters beyond ASCII
// included, and a pattern that matches nothing is a missing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"

using namespace clitest;

namespace {

// The folder's path without the separator at its end, which would escape
// the closing quote on a command line.
std::string FolderPath(const ScratchDirectory& folder)
{
    std::string path = folder.PathOf("");
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

// A file in the folder, its name spelt as given: in the ANSI code page, as
// the program's argv is (std::filesystem would respell it in UTF-8).
std::string InFolder(const ScratchDirectory& folder, const std::string& name)
{
    return FolderPath(folder) + "\\" + name;
}

struct ShellResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// The program run by cmd.exe in `folder` with `arguments` as typed there
// (cmd passes patterns on unexpanded); its standard error goes to a file.
ShellResult RunInFolder(const ScratchDirectory& folder, const std::string& arguments)
{
    const std::string err = InFolder(folder, "err.txt");
    // cmd /c drops the line's first and last quote: the outer pair is for it.
    const std::string line = "\"cd /d \"" + FolderPath(folder) + "\" && \"" ORVANE_CLI_PROGRAM "\" " + arguments +
                             " 2>\"" + err + "\"\"";
    ShellResult result;
    std::FILE* pipe = _popen(line.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << line;
        return result;
    }
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.out.append(chunk, got);
    }
    result.exitStatus = _pclose(pipe);
    const std::vector<unsigned char> message = ReadWholeFile(err);
    result.err.assign(message.begin(), message.end());
    std::remove(err.c_str());
    return result;
}

// The names of the folder's files, in the ANSI code page, sorted.
std::vector<std::string> AnsiNames(const ScratchDirectory& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(InFolder(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `text` has `name` as a line of its own.
bool HasLine(const std::string& text, const std::string& name)
{
    return ("\n" + text).find("\n" + name + "\r\n") != std::string::npos ||
           ("\n" + text).find("\n" + name + "\n") != std::string::npos;
}

class Wildcards : public ::testing::Test {
   protected:
    void SetUp() override
    {
        names = {"plain.psd", "with space.psd"};
        const std::string beyondAscii = NameBeyondAscii(".psd");
        ASSERT_FALSE(beyondAscii.empty()) << "the ANSI code page has no accented letters";
        names.push_back(beyondAscii);
        for (const std::string& name : names) {
            WriteWholeFile(InFolder(folder, name), RgbFile());
        }
        WriteWholeFile(InFolder(folder, "notes.txt"), {'n', 'o'});
    }

    ScratchDirectory folder;
    std::vector<std::string> names;
};

TEST_F(Wildcards, InfoReportsEveryMatchingFileAndNothingElse)
{
    const ShellResult result = RunInFolder(folder, "info *.psd");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const std::string& name : names) {
        EXPECT_TRUE(HasLine(result.out, name)) << name << " not reported in:\n" << result.out;
    }
    EXPECT_EQ(result.out.find("notes.txt"), std::string::npos);
    EXPECT_EQ(result.out.find("*.psd"), std::string::npos);
    EXPECT_EQ(result.err, "");

    // A pattern with a folder before it, and one with ? for one letter.
    const ShellResult prefixed = RunInFolder(folder, "info \"" + InFolder(folder, "w*.psd") + "\" p?ain.psd");
    EXPECT_EQ(prefixed.exitStatus, 0) << prefixed.err;
    EXPECT_TRUE(HasLine(prefixed.out, InFolder(folder, "with space.psd"))) << prefixed.out;
    EXPECT_TRUE(HasLine(prefixed.out, "plain.psd")) << prefixed.out;
}

TEST_F(Wildcards, ExportToAFolderWritesOnePictureForEveryMatchingFile)
{
    ScratchDirectory out;
    const ShellResult result = RunInFolder(folder, "export -q -o \"" + FolderPath(out) + "\" *.psd");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        expected.push_back(name.substr(0, name.size() - 4) + ".png");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(AnsiNames(out), expected);
    for (const std::string& name : expected) {
        EXPECT_EQ(DecodedByStb(InFolder(out, name)).width, 5) << name;
    }
}

TEST_F(Wildcards, APatternThatMatchesNothingIsAMissingFile)
{
    const ShellResult result = RunInFolder(folder, "info *.nomatch plain.psd");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(HasLine(result.out, "plain.psd")) << result.out;
    EXPECT_EQ(result.err.rfind("orvane-cli: *.nomatch: status -1 PSD_ERR_OPEN: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(": No such file or directory"), std::string::npos) << result.err;
}

}  // namespace
