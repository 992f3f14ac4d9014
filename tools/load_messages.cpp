#include "tools/load_messages.h"

#include <cerrno>
#include <cstring>

#include "psd/load_status.h"
#include "psd/psd_image_loader.h"
#include "tools/output_file.h"

namespace {

// Why a file that the loader could not open was refused, in the system's
// words where it has them.
std::string OpenFailureReason(const std::string& path, const SharedReadFailure& failure)
{
#ifdef _WIN32
    // No Windows file name holds * or ?: such a name is a wildcard pattern
    // that the C runtime's start-up expansion matched to no file and left as
    // typed, so no file of that name exists (opening it says only "Invalid
    // argument").
    if (failure.kind == SharedReadFailure::Kind::kSystemError &&
        path.find_first_of("*?") != std::string::npos) {
        return std::strerror(ENOENT);
    }
#else
    static_cast<void>(path);
#endif
    switch (failure.kind) {
        case SharedReadFailure::Kind::kNone:
            break;
        case SharedReadFailure::Kind::kSystemError:
            return std::strerror(failure.error);
        case SharedReadFailure::Kind::kDirectory:
            return kIsADirectory;
        case SharedReadFailure::Kind::kNotRegularFile:
            return "not a regular file (use - to read a pipe or device as standard input)";
        case SharedReadFailure::Kind::kHeldForWriting:
#ifdef _WIN32
            return "another program has it open for writing";
#else
            return "another program holds it locked for writing";
#endif
    }
    return {};
}

}  // namespace

std::string StatusReason(int status, bool largeDocument)
{
    if (status == PSD_ERR_HEADER && largeDocument) {
        return std::string(StatusName(status)) +
               ": large document format (PSB) is not supported; only version-1 Photoshop documents (PSD) are "
               "read";
    }
    return std::string(StatusName(status)) + ": " + StatusExplanation(status);
}

// The load's status as a message: "status -1 PSD_ERR_OPEN: ...: No such file
// or directory".
std::string StatusMessage(int status, const std::string& path, const SharedReadFailure& openFailure,
                          bool largeDocument)
{
    std::string text = "status " + std::to_string(status) + " " + StatusReason(status, largeDocument);
    if (status == PSD_ERR_OPEN && openFailure.kind != SharedReadFailure::Kind::kNone) {
        text += ": " + OpenFailureReason(path, openFailure);
    }
    return text;
}

std::string StatusMessage(int status, const std::string& path, const CPsdImageLoader& loader)
{
    return StatusMessage(status, path, loader.OpenFailure(), loader.RefusedLargeDocument());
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

std::string LayersNotComposedWarning(const LoadReport& report)
{
    if (report.layerProblem.empty()) {
        return {};
    }
    return "orvane-cli: warning: " + report.path + ": the layers were not composed (" + report.layerProblem +
           "); the picture is the composite the file holds, which it says is not real\n";
}

std::string LoadWarnings(const LoadReport& report)
{
    return EndedEarlyWarning(report) + LayersNotComposedWarning(report);
}
