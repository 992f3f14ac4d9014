#include "tools/picture_export.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include "imaging/system_error_text.h"
#define ORVANE_GETPID _getpid
#else
#include <unistd.h>

#include <filesystem>
#include <system_error>
#define ORVANE_GETPID getpid
#endif

namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    if (text.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[text.size() - length + i]);
        if (std::tolower(c) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// A name beside the output that no other writer uses at the same time.
std::string TemporaryNameFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    return path + ".partial-" + std::to_string(ORVANE_GETPID()) + "-" + std::to_string(counter++);
}

// Puts the finished file in the output's place, replacing a file there.
#ifdef _WIN32
// The names are in the ANSI code page, as fopen took them; std::filesystem
// would read them as another encoding and miss the file for any letter
// beyond Latin-1 (the euro sign, say).
bool MoveOver(const std::string& from, const std::string& to, std::string& why)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    const DWORD code = GetLastError();
    why = SystemErrorText(code);
    if (why.empty()) {
        why = "error " + std::to_string(code);
    }
    return false;
}
#else
bool MoveOver(const std::string& from, const std::string& to, std::string& why)
{
    std::error_code failure;
    std::filesystem::rename(from, to, failure);
    why = failure.message();
    return !failure;
}
#endif

}  // namespace

ExportFormat ExportFormatFor(const std::string& path)
{
    if (EndsWithNoCase(path, ".png")) {
        return ExportFormat::Png;
    }
    if (EndsWithNoCase(path, ".bmp")) {
        return ExportFormat::Bmp;
    }
    return ExportFormat::Unknown;
}

bool ExportPicture(const DibView& picture, ExportFormat format, const std::string& path, std::string& error,
                   int threads)
{
    if (format == ExportFormat::Unknown) {
        error = "the output name ends neither in .png nor in .bmp";
        return false;
    }
    const std::string temporary = TemporaryNameFor(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = std::string("cannot create ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    PngWriteOptions png;
    png.threads = threads;
    bool written =
        format == ExportFormat::Png ? WritePng(picture, file, png, error) : WriteBmp(picture, file, error);
    if (written && std::fflush(file) != 0) {
        error = std::string("cannot write ") + temporary + ": " + std::strerror(errno);
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        error = std::string("cannot write ") + temporary + ": " + std::strerror(errno);
        written = false;
    }
    std::string why;
    if (written && !MoveOver(temporary, path, why)) {
        error = "cannot rename " + temporary + " to " + path + ": " + why;
        written = false;
    }
    if (!written) {
        std::remove(temporary.c_str());
    }
    return written;
}
