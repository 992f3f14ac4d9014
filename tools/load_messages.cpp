#include "tools/load_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "psd/psd_image_loader.h"
#include "psd/status_text.h"
#include "tools/output_file.h"

namespace {

// Why a file that the loader could not open was refused, in the system's
// words where it has them.
std::string OpenFailureReason(const std::string& path)
{
#ifdef _WIN32
    // No Windows file name holds * or ?: such a name is a wildcard pattern
    // that the C runtime's start-up expansion matched to no file and left as
    // typed, so no file of that name exists (opening it says only "Invalid
    // argument").
    if (path.find_first_of("*?") != std::string::npos) {
        return std::strerror(ENOENT);
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kIsADirectory;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    std::fclose(file);
    return "another program has it open for writing";
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return kIsADirectory;
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file (use - to read a pipe or device as standard input)";
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    return "another program holds it locked for writing";
#endif
}

}  // namespace

// The load's status as a message: "status -1 PSD_ERR_OPEN: ... (No such file
// or directory)".
std::string StatusMessage(int status, const std::string& path)
{
    std::string text =
        "status " + std::to_string(status) + " " + StatusName(status) + ": " + StatusExplanation(status);
    if (status == PSD_ERR_OPEN && path != "-") {
        text += ": " + OpenFailureReason(path);
    }
    return text;
}

std::string EndedEarlyWarning(const LoadReport& report)
{
    if (!report.imageDataEndedEarly) {
        return {};
    }
    return "orvane-cli: warning: " + report.path + ": " +
           (report.drawn ? "the image data ended early; the rest of the picture is the fill"
                         : "the file ended before its image data was complete") +
           "\n";
}
