#include "tools/cli.h"

#include <cstring>
#include <string>
#include <vector>

#include "psd/psd_image_loader.h"
#include "tools/dib_view.h"
#include "tools/load_report.h"
#include "tools/picture_export.h"
#include "tools/status_text.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-cli info [--json] FILE...\n"
    "       orvane-cli export FILE OUT.png|OUT.bmp\n";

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

int RunExport(const std::vector<std::string>& arguments, std::FILE* err)
{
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
    const int status = loader.LoadFile(path.c_str());
    if (status != PSD_OK) {
        std::fprintf(err, "orvane-cli: %s: status %d %s: %s; nothing written\n", path.c_str(), status,
                     StatusName(status), StatusExplanation(status));
        return CLI_FAILED;
    }
    DibView picture;
    if (!loader.DrewBitmap() || !ReadDib(loader.m_hBitmap, picture)) {
        std::fprintf(err,
                     "orvane-cli: %s: the file loaded but no picture was drawn (its colour mode, channels, "
                     "colour table or image data give nothing to draw); nothing written\n",
                     path.c_str());
        return CLI_FAILED;
    }
    std::string error;
    if (!ExportPicture(picture, format, output, error)) {
        std::fprintf(err, "orvane-cli: %s: %s; nothing written\n", output.c_str(), error.c_str());
        return CLI_FAILED;
    }
    return CLI_OK;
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
    return UsageError(err, "unknown command " + command);
}
