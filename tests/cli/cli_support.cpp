/*
 * Runs the command-line tool for tests, either by a direct call to RunCli with captured streams
 * or, where ORVANE_CLI_PROGRAM is defined, as a separate process started through the shell. Both
 * ways end in a CliResult holding the exit status and the complete text of the two output streams.
 * The rest gives tests their files and the pictures to compare: scratch directories, whole-file
 * reads and writes, and pixel lists in RGB order with the top row first, which come from stb_image
 * or from the PSD loader and scaler.
 */
#include "tests/cli/cli_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "imaging/dib_view.h"
#include "imaging/thumbnail_scale.h"
#include "psd/psd_image_loader.h"
#include "tests/support/psd_builder.h"
#include "tools/cli.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define ORVANE_GETPID _getpid
#else
#include <sys/wait.h>
#include <unistd.h>
#define ORVANE_GETPID getpid
#endif

namespace clitest {

namespace {

std::string ReadBack(std::FILE* file)
{
    std::string text;
    // The writer leaves the position at the end of its output. C also demands a repositioning call
    // between writing and reading the same stream.
    std::rewind(file);
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Appending by count keeps zero bytes, so binary output comes back whole.
        text.append(chunk, got);
    }
    return text;
}

// A scratch file for one captured stream, gone once closed. The C runtime's
// tmpfile() on Windows takes names that other processes take too and fails
// now and then while tests run in parallel; these names hold the process id.
std::FILE* CaptureFile()
{
#ifdef _WIN32
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("orvane-cli-capture-" + std::to_string(ORVANE_GETPID()) + "-" + std::to_string(serial++));
    // Binary mode stops the C runtime from turning \n into \r\n, so the capture holds the bytes as
    // written.
    return std::fopen(path.string().c_str(), "w+bD");  // D: delete on close
#else
    return std::tmpfile();
#endif
}

}  // namespace

CliResult RunInProcess(const std::vector<std::string>& arguments, const std::vector<unsigned char>& input,
                       std::size_t inputStart)
{
    // The vector borrows the strings' buffers, so `arguments` has to stay unchanged until RunCli
    // returns.
    std::vector<const char*> argv = {"orvane-cli"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::FILE* out = CaptureFile();
    std::FILE* err = CaptureFile();
    std::FILE* in = CaptureFile();
    if (out == nullptr || err == nullptr || in == nullptr) {
        throw std::runtime_error("no temporary files for the captured output");
    }
    if (!input.empty()) {
        std::fwrite(input.data(), 1, input.size(), in);
    }
    std::rewind(in);
    // With 10 bytes of input and inputStart 4, the first read yields byte 4, while bytes 0 to 3
    // stay in the file before the position.
    if (inputStart > 0) {
        std::fseek(in, static_cast<long>(inputStart), SEEK_SET);
    }
    CliResult result;
    result.exitStatus = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, in);
    // Read both streams before closing them: closing deletes the files.
    result.out = ReadBack(out);
    result.err = ReadBack(err);
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
    return result;
}

#ifdef ORVANE_CLI_PROGRAM
CliResult RunProgramWithPipedInput(const std::vector<std::string>& arguments,
                                   const std::vector<unsigned char>& input, std::size_t piece)
{
#ifdef _WIN32
    const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
#else
    // Nothing is escaped here, so an argument must not contain the quote character itself.
    const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
#endif
    const ScratchDirectory streams;
    std::string line = quoted(ORVANE_CLI_PROGRAM);
    for (const std::string& argument : arguments) {
        line += " " + quoted(argument);
    }
    // The pipe runs one way, into the program, so its output goes to files in the scratch
    // directory.
    line += " >" + quoted(streams.PathOf("out")) + " 2>" + quoted(streams.PathOf("err"));
#ifdef _WIN32
    // cmd /c drops the line's first and last quote: the outer pair is for it.
    std::FILE* pipe = _popen(("\"" + line + "\"").c_str(), "wb");
#else
    std::FILE* pipe = popen(line.c_str(), "w");
#endif
    if (pipe == nullptr) {
        throw std::runtime_error("cannot start " + line);
    }
    // The program reads its standard input to the end before it writes.
    const std::size_t step = piece > 0 ? piece : std::max<std::size_t>(input.size(), 1);
    // Ten bytes with piece 4 go out as 4, 4 and 2; with piece 0 the step is the whole input and
    // one write does it.
    for (std::size_t at = 0; at < input.size(); at += step) {
        std::fwrite(input.data() + at, 1, std::min(step, input.size() - at), pipe);
        if (piece > 0) {
            // Without the flush, stdio would gather the small pieces and send them as one block.
            std::fflush(pipe);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    CliResult result;
#ifdef _WIN32
    result.exitStatus = _pclose(pipe);
#else
    // Closing the pipe gives the program its end of input, then waits for it to finish. The output
    // files are complete only after this.
    const int status = pclose(pipe);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    const std::vector<unsigned char> out = ReadWholeFile(streams.PathOf("out"));
    const std::vector<unsigned char> err = ReadWholeFile(streams.PathOf("err"));
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}
#endif

ScratchDirectory::ScratchDirectory()
{
    static std::atomic<unsigned> serial{0};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("orvane-cli-test-" + std::to_string(ORVANE_GETPID()) + "-" + std::to_string(serial++));
        // create_directory returns false when the directory already exists, perhaps left by an
        // earlier process with the same id. The next serial number is then tried, so the object
        // never adopts, and later deletes, a directory it did not make.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory");
}

ScratchDirectory::~ScratchDirectory()
{
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> ScratchDirectory::Names() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t ScratchDirectory::Count() const
{
    const auto entries = std::filesystem::directory_iterator(m_path);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

std::string NameBeyondAscii(const std::string& extension)
{
#ifdef _WIN32
    const wchar_t wide[] = L"caf\u00e9 \u20ac";
    char narrow[32];
    BOOL lossy = FALSE;
    // The length -1 includes the terminator, so success is never 0 and `narrow` can be used as a C
    // string. The flag forbids look-alike replacements such as a plain e for the accented one; a
    // missing letter sets `lossy` instead.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow,
                                           static_cast<int>(sizeof narrow), nullptr, &lossy);
    if (length == 0 || lossy) {
        return "";
    }
    return narrow + extension;
#else
    return "caf\xc3\xa9 \xe2\x82\xac" + extension;
#endif
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This one check also covers a failed open, because the stream stays in its failed state
    // through the write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

psdtest::Picture DecodedByStb(const std::string& path)
{
    psdtest::Picture picture;
    int components = 0;
    // The last argument forces three bytes per pixel whatever the file holds; `components`
    // receives the file's own channel count and is not used.
    stbi_uc* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &components, 3);
    if (pixels == nullptr) {
        // ADD_FAILURE marks the test failed but lets it run on, so the caller still gets a picture
        // to handle.
        ADD_FAILURE() << path << ": " << stbi_failure_reason();
        return psdtest::Picture{};
    }
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const stbi_uc* pixel = pixels + 3 * i;
        picture.pixels.push_back(RGB(pixel[0], pixel[1], pixel[2]));
    }
    stbi_image_free(pixels);
    return picture;
}

psdtest::Picture ExpectedThumbnail(const std::vector<std::uint8_t>& file, int size)
{
    psdtest::TempFile input(file);
    CPsdImageLoader loader;
    DibView bitmap;
    // The order matters: the bitmap is looked at only after the load succeeded and something was
    // drawn.
    if (loader.LoadFile(input.Path().c_str()) != PSD_OK || !loader.DrewBitmap() ||
        !ReadDib(loader.m_hBitmap, bitmap)) {
        return psdtest::Picture{};
    }
    const ScaledPicture scaled = ScaleByAreaAverage(bitmap, FitWithin(bitmap.width, bitmap.height, size));
    psdtest::Picture picture;
    picture.width = scaled.size.width;
    picture.height = scaled.size.height;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        // The scaled rows are stored bottom-up: at height 3, y = 0 reads stored row 2. Row starts
        // advance by the stride, not by 3 * width.
        const BYTE* row =
            scaled.bits.data() + static_cast<std::size_t>(picture.height - 1 - y) * scaled.stride;
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const BYTE* pixel = row + 3 * static_cast<std::size_t>(x);
            // The stored bytes run blue, green, red; swapping them gives the same pixel values as
            // DecodedByStb.
            picture.pixels.push_back(RGB(pixel[2], pixel[1], pixel[0]));
        }
    }
    return picture;
}

}  // namespace clitest
