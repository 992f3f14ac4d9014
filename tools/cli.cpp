#include "tools/cli.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/dib_view.h"
#include "imaging/thumbnail_scale.h"
#include "psd/psd_image_loader.h"
#include "psd/status_text.h"
#include "tools/batch_convert.h"
#include "tools/load_report.h"
#include "tools/picture_export.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-cli info [--json] FILE...\n"
    "       orvane-cli export FILE OUT.png|OUT.bmp\n"
    "       orvane-cli export -o DIR [--format png|bmp] [-j N] [-q] FILE...\n"
    "       orvane-cli thumbnail [-s SIZE] FILE OUT.png\n"
    "       orvane-cli thumbnail -o DIR [-s SIZE] [-j N] [-q] FILE...\n";

// The thumbnail's bound when -s is not given, and the range -s accepts.
constexpr std::int32_t kDefaultThumbnailSize = 256;
constexpr std::int32_t kMaxThumbnailSize = 4096;

int UsageError(std::FILE* err, const std::string& reason)
{
    std::fprintf(err, "orvane-cli: %s\n%s", reason.c_str(), kUsage);
    return CLI_USAGE;
}

int RunInfo(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    bool json = false;
    bool optionsDone = false;
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) {
        if (!optionsDone && argument == "--") {
            optionsDone = true;
        } else if (!optionsDone && argument == "--json") {
            json = true;
        } else if (!optionsDone && argument.size() > 1 && argument[0] == '-') {
            return UsageError(err, "unknown option " + argument);
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.empty()) {
        return UsageError(err, "info needs at least one file");
    }
    int exitStatus = CLI_OK;
    for (const std::string& path : paths) {
        // A fresh loader for every file: nothing of one file shows in the next.
        CPsdImageLoader loader;
        const int status = loader.LoadFile(path.c_str());
        const LoadReport report = MakeLoadReport(path, status, loader);
        const std::string text = json ? FormatJson(report) + '\n' : FormatText(report);
        std::fputs(text.c_str(), out);
        if (status != PSD_OK) {
            exitStatus = CLI_FAILED;
        }
    }
    return exitStatus;
}

// One fresh load of `path` and the picture it drew; on failure the status
// line goes to `err` and `picture` is left alone.
bool LoadDrawnPicture(const std::string& path, CPsdImageLoader& loader, DibView& picture, std::FILE* err)
{
    const int status = loader.LoadFile(path.c_str());
    if (status != PSD_OK) {
        std::fprintf(err, "orvane-cli: %s: status %d %s: %s; nothing written\n", path.c_str(), status,
                     StatusName(status), StatusExplanation(status));
        return false;
    }
    if (!loader.DrewBitmap() || !ReadDib(loader.m_hBitmap, picture)) {
        std::fprintf(err,
                     "orvane-cli: %s: the file loaded but no picture was drawn (its colour mode, channels, "
                     "colour table or image data give nothing to draw); nothing written\n",
                     path.c_str());
        return false;
    }
    return true;
}

bool WriteOutput(const DibView& picture, ExportFormat format, const std::string& output, std::FILE* err)
{
    std::string error;
    if (!ExportPicture(picture, format, output, error)) {
        std::fprintf(err, "orvane-cli: %s: %s; nothing written\n", output.c_str(), error.c_str());
        return false;
    }
    return true;
}

// export -o DIR and thumbnail -o DIR: every FILE into DIR.
int RunBatchCommand(BatchRequest::Kind kind, const std::vector<std::string>& arguments, std::FILE* err)
{
    BatchRequest request;
    std::vector<std::string> outputs;
    std::string error;
    if (!ParseBatchArguments(kind, arguments, request, error) || !BatchOutputPaths(request, outputs, error)) {
        return UsageError(err, error);
    }
    return RunBatch(request, outputs, err);
}

int RunExport(const std::vector<std::string>& arguments, std::FILE* err)
{
    if (WantsBatch(arguments)) {
        return RunBatchCommand(BatchRequest::Kind::Export, arguments, err);
    }
    if (arguments.size() != 2) {
        return UsageError(err, "export needs exactly one FILE and one OUT");
    }
    const std::string& path = arguments[0];
    const std::string& output = arguments[1];
    const ExportFormat format = ExportFormatFor(output);
    if (format == ExportFormat::Unknown) {
        return UsageError(err, output + ": the output name must end in .png or .bmp");
    }
    if (format == ExportFormat::Png && !PngExportAvailable()) {
        return UsageError(err, output + ": this build of orvane-cli cannot write PNG files; use .bmp");
    }
    CPsdImageLoader loader;
    DibView picture;
    if (!LoadDrawnPicture(path, loader, picture, err) || !WriteOutput(picture, format, output, err)) {
        return CLI_FAILED;
    }
    return CLI_OK;
}

// A whole number from 1 to kMaxThumbnailSize in plain decimal digits.
bool ParseThumbnailSize(const std::string& text, std::int32_t& size)
{
    if (text.empty() || text.size() > 9) {
        return false;
    }
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxThumbnailSize) {
        return false;
    }
    size = value;
    return true;
}

// The output is PNG whatever its name: file managers hand thumbnailers
// temporary names of their own.
int RunThumbnail(const std::vector<std::string>& arguments, std::FILE* err)
{
    if (WantsBatch(arguments)) {
        return RunBatchCommand(BatchRequest::Kind::Thumbnail, arguments, err);
    }
    std::int32_t size = kDefaultThumbnailSize;
    bool optionsDone = false;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsDone && argument == "--") {
            optionsDone = true;
        } else if (!optionsDone && argument == "-s") {
            if (i + 1 == arguments.size()) {
                return UsageError(err, "-s needs a SIZE");
            }
            const std::string& text = arguments[++i];
            if (!ParseThumbnailSize(text, size)) {
                return UsageError(err, "SIZE must be a whole number from 1 to " +
                                           std::to_string(kMaxThumbnailSize) + ", not '" + text + "'");
            }
        } else if (!optionsDone && argument.size() > 1 && argument[0] == '-') {
            return UsageError(err, "unknown option " + argument);
        } else {
            operands.push_back(argument);
        }
    }
    if (operands.size() != 2) {
        return UsageError(err, "thumbnail needs exactly one FILE and one OUT");
    }
    const std::string& path = operands[0];
    const std::string& output = operands[1];
    if (!PngExportAvailable()) {
        return UsageError(err, "this build of orvane-cli cannot write PNG files, which thumbnails are");
    }
    CPsdImageLoader loader;
    DibView picture;
    if (!LoadDrawnPicture(path, loader, picture, err)) {
        return CLI_FAILED;
    }
    const ScaledPicture thumbnail =
        ScaleByAreaAverage(picture, FitWithin(picture.width, picture.height, size));
    return WriteOutput(thumbnail.View(), ExportFormat::Png, output, err) ? CLI_OK : CLI_FAILED;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    if (argc < 2) {
        return UsageError(err, "no command given");
    }
    const std::string command = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, out);
        return CLI_OK;
    }
    if (command == "info") {
        return RunInfo(arguments, out, err);
    }
    if (command == "export") {
        return RunExport(arguments, err);
    }
    if (command == "thumbnail") {
        return RunThumbnail(arguments, err);
    }
    return UsageError(err, "unknown command " + command);
}
