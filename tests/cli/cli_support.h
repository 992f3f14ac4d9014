// Helpers of the orvane-cli tests: running the commands in-process with their
// output captured, and a scratch directory whose whole content a test can see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture.h"

namespace clitest {

struct CliResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// RunCli with "orvane-cli" and `arguments` as its command line, `input` as
// its standard input: a file of those bytes, standing at `inputStart`.
CliResult RunInProcess(const std::vector<std::string>& arguments,
                       const std::vector<unsigned char>& input = {}, std::size_t inputStart = 0);

#ifdef ORVANE_CLI_PROGRAM
// The program itself, run by the shell (cmd.exe on Windows) with `arguments`
// and `input` written into its standard input through a pipe (all at once,
// or `piece` bytes at a time with a pause after each); its two streams
// captured.
CliResult RunProgramWithPipedInput(const std::vector<std::string>& arguments,
                                   const std::vector<unsigned char>& input, std::size_t piece = 0);
#endif

// A fresh empty directory, removed with everything in it when the object goes.
class ScratchDirectory {
   public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string PathOf(const std::string& name) const { return (m_path / name).string(); }
    std::vector<std::string> Names() const;  // sorted
    std::size_t Count() const;               // without reading names, whatever their letters

   private:
    std::filesystem::path m_path;
};

// A file name with letters beyond ASCII (an accented letter and the euro
// sign) in the 8-bit encoding the program's file names are in: the ANSI code
// page on Windows, UTF-8 elsewhere. Empty where the code page has no such
// letters.
std::string NameBeyondAscii(const std::string& extension);

std::vector<unsigned char> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// A PNG or BMP file as an independent decoder (stb_image) reads it; an empty
// picture, and a test failure, when it cannot.
psdtest::Picture DecodedByStb(const std::string& path);

// The thumbnail of a PSD file, worked out in-process: one load, the drawn
// bitmap fitted into size x size by the scaler. Empty when nothing is drawn.
psdtest::Picture ExpectedThumbnail(const std::vector<std::uint8_t>& file, int size);

}  // namespace clitest
