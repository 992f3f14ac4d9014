#include "tools/cli.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/picture_input.h"
#include "picture/picture_service.h"
#include "psd/load_status.h"
#include "psd/psd_image_loader.h"
#include "tools/arriving_standard_input.h"
#include "tools/background_colour.h"
#include "tools/batch_convert.h"
#include "tools/cli_help.h"
#include "tools/cli_options.h"
#include "tools/environment_settings.h"
#include "tools/load_messages.h"
#include "tools/load_report.h"
#include "tools/output_file.h"
#include "tools/picture_conversion.h"
#include "tools/picture_export.h"
#include "tools/standard_input.h"
#include "tools/terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The thumbnail's bound when -s is not given, and the range -s accepts.
constexpr std::int32_t kDefaultThumbnailSize = 256;
constexpr std::int32_t kMaxThumbnailSize = 4096;

// Returns the status it stands for, so that a caller can report the mistake and leave in one
// statement.
int UsageError(std::FILE* err, const std::string& reason)
{
    std::fprintf(err, "orvane-cli: %s\n%s", reason.c_str(), CliUsage());
    return CLI_USAGE;
}

// Reads the command line by the command's table: false with the exit status
// in `exitStatus` when the command is not to run (its help, or a usage error).
bool ParseOrExit(const CliCommand& command, const std::vector<std::string>& arguments, CliArguments& parsed,
                 std::FILE* out, std::FILE* err, int& exitStatus)
{
    std::string error;
    if (!ParseCliArguments(command, arguments, parsed, error)) {
        exitStatus = UsageError(err, error);
        return false;
    }
    // Help is answered before the loader's environment is checked, so a bad setting there cannot
    // hide it. The result is false with CLI_OK, so callers must go by the returned bool, not by
    // the status.
    if (parsed.help) {
        std::fputs(CliCommandHelp(command).c_str(), out);
        exitStatus = CLI_OK;
        return false;
    }
    // Printed without the usage text, unlike a mistake in the arguments, though the exit status is
    // the same.
    if (!CheckLoaderEnvironment(error)) {
        std::fprintf(err, "orvane-cli: %s\n", error.c_str());
        exitStatus = CLI_USAGE;
        return false;
    }
    return true;
}

// Only the exact text "-" counts; "./-" still names a file.
bool IsStandardStream(const std::string& path)
{
    return path == "-";
}

// Where `path` is read from: for "-", standard input (`in`), loaded as a
// file of the same bytes (read into `bytes` where it is not a file); false
// with `error` set when it cannot be read.
bool InputFor(const std::string& path, std::FILE* in, CStandardInputBytes& bytes, PictureInput& input,
              std::string& error)
{
    if (IsStandardStream(path)) {
        return StandardInputFor(in, bytes, input, error);
    }
    input = PictureInput::FromPath(path);
    return true;
}

void Warn(const LoadReport& report, std::FILE* err)
{
    std::fputs(LoadWarnings(report).c_str(), err);
}

int RunInfo(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, std::FILE* in)
{
    CliArguments parsed;
    int exitStatus = CLI_OK;
    if (!ParseOrExit(InfoCommand(), arguments, parsed, out, err, exitStatus)) {
        return exitStatus;
    }
    const std::vector<std::string>& paths = parsed.operands;
    if (paths.empty()) {
        return UsageError(err, "info needs at least one file");
    }
    int standardInputs = 0;
    for (const std::string& path : paths) {
        standardInputs += IsStandardStream(path) ? 1 : 0;
    }
    if (standardInputs > 1) {
        return UsageError(err, "standard input (-) can be read only once");
    }
    const bool json = parsed.Has("--json");
    // The report on the screen already says what the failure line and the
    // warning would say again beneath it.
    const bool oneScreen = ShareOneTerminal(out, err);
    for (const std::string& path : paths) {
        PictureInput input;
        CStandardInputBytes bytes;
        std::string error;
        if (!InputFor(path, in, bytes, input, error)) {
            std::fprintf(err, "orvane-cli: %s: %s\n", path.c_str(), error.c_str());
            exitStatus = CLI_FAILED;
            continue;
        }
        // A fresh loader for every file: nothing of one file shows in the next.
        CPsdImageLoader loader;
        loader.KeepTransparency(true);
        const int status = LoadInput(loader, input);
        const LoadReport report = MakeLoadReport(path, status, loader);
        const std::string text = json ? FormatJson(report) + '\n' : FormatText(report);
        std::fputs(text.c_str(), out);
        if (status != PSD_OK) {
            exitStatus = CLI_FAILED;
        }
        if (oneScreen) {
            continue;
        }
        if (status != PSD_OK) {
            // The report stays whole on stdout for scripts; the failure is
            // also told where failures go.
            std::fflush(out);
            std::fprintf(err, "orvane-cli: %s: %s\n", path.c_str(), StatusMessage(status, path, loader).c_str());
        }
        Warn(report, err);
    }
    return exitStatus;
}

// --background, where it is given: false with the exit status in
// `exitStatus` when its COLOUR is none of the forms it takes.
bool ReadBackground(const CliArguments& parsed, std::FILE* err, std::optional<BackgroundColour>& background,
                    int& exitStatus)
{
    const std::string* text = parsed.Value("--background");
    if (text == nullptr) {
        return true;
    }
    BackgroundColour colour;
    if (!ParseBackgroundColour(*text, colour)) {
        exitStatus = UsageError(err, std::string("--background takes #rrggbb, rrggbb or a name (") +
                                         kBackgroundNames + "), not '" + *text + "'");
        return false;
    }
    background = colour;
    return true;
}

// What export and thumbnail share: the two operands, the output looked at
// and its format settled before anything is loaded.
struct PictureJob {
    std::string input;
    std::string output;
    ExportFormat format = ExportFormat::Unknown;
    std::optional<BackgroundColour> background;
    // Prepared before the load and used again by WritePicture, so the same job must be passed to
    // both.
    OutputFile target;
};

// False with the exit status in `exitStatus` when the job cannot run.
bool PreparePictureJob(const char* command, const CliArguments& parsed, std::FILE* out, std::FILE* err,
                       PictureJob& job, int& exitStatus)
{
    if (parsed.operands.size() != 2) {
        exitStatus = UsageError(err, std::string(command) + " needs exactly one FILE and one OUT");
        return false;
    }
    job.input = parsed.operands[0];
    job.output = parsed.operands[1];
    const ExportFormat byName = ExportFormatFor(job.output);
    if (const std::string* named = parsed.Value("--format")) {
        job.format = ExportFormatNamed(*named);
        if (job.format == ExportFormat::Unknown) {
            exitStatus = UsageError(err, "--format takes png or bmp, not '" + *named + "'");
            return false;
        }
        if (byName != ExportFormat::Unknown && byName != job.format) {
            exitStatus = UsageError(err, job.output + ": the name says " +
                                             (byName == ExportFormat::Png ? "PNG" : "BMP") +
                                             " but --format asks for " + *named);
            return false;
        }
    } else {
        job.format = byName;
    }
    if (!ReadBackground(parsed, err, job.background, exitStatus)) {
        return false;
    }
    std::string error;
    if (!job.target.Prepare(job.output, out, error)) {
        std::fprintf(err, "orvane-cli: %s: %s; nothing written\n", job.output.c_str(), error.c_str());
        exitStatus = CLI_FAILED;
        return false;
    }
    // A stream or device has no name to go by: PNG unless asked otherwise.
    if (job.format == ExportFormat::Unknown && !job.target.WholeOrNothing()) {
        job.format = ExportFormat::Png;
    }
    if (job.format == ExportFormat::Unknown) {
        exitStatus = UsageError(err, job.output + ": the output name must end in .png or .bmp");
        return false;
    }
    return true;
}

// The one-file form: a batch of one, converted as every file of -o DIR is,
// with the loader, scaler and encoder each choosing their threads.
int ConvertJob(ConversionKind kind, std::int32_t thumbnailSize, PictureJob& job, std::FILE* in, std::FILE* err,
               int depth = 0)
{
    Conversion conversion;
    conversion.kind = kind;
    conversion.format = job.format;
    conversion.thumbnailSize = thumbnailSize;
    conversion.depth = depth;
    conversion.background = job.background;
    conversion.sayPartialWrites = true;
    PictureInput input;
    CStandardInputBytes bytes;
    // A pipe is loaded as it arrives, which hides most of the time the
    // reading takes behind the decoding.
    CArrivingStandardInput arriving;
    std::string error;
    if (IsStandardStream(job.input) && arriving.Start(in)) {
        input = PictureInput::FromArriving(&arriving);
    } else if (!InputFor(job.input, in, bytes, input, error)) {
        std::fprintf(err, "orvane-cli: %s: %s; nothing written\n", job.input.c_str(), error.c_str());
        return CLI_FAILED;
    }
    const ConversionResult result = ConvertPicture(conversion, input, job.input, job.target, job.output);
    std::fputs(result.said.c_str(), err);
    return result.converted ? CLI_OK : CLI_FAILED;
}

// A whole number from 1 to `high` in plain decimal digits.
bool ParseWholeNumber(const std::string& text, std::int32_t high, std::int32_t& number)
{
    // Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot
    // overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        // "256" goes through 2, 25 and 256. A sign, space or point has already been refused above.
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > high) {
        return false;
    }
    // Set only on success, so a caller's default survives a refused text.
    number = value;
    return true;
}

// export's --depth: 8 or 16, or 0 where it is not given. False with a usage
// error where it is neither, or where 16 is asked of a BMP file.
bool ParseDepth(const CliArguments& parsed, ExportFormat format, int& depth, std::string& error)
{
    depth = 0;
    const std::string* text = parsed.Value("--depth");
    if (text == nullptr) {
        return true;
    }
    if (*text != "8" && *text != "16") {
        error = "--depth takes 8 or 16, not '" + *text + "'";
        return false;
    }
    depth = *text == "8" ? 8 : 16;
    if (depth == 16 && format == ExportFormat::Bmp) {
        error = "--depth 16 goes with PNG: a BMP file is 24-bit";
        return false;
    }
    return true;
}

// export -o DIR and thumbnail -o DIR: every FILE into DIR
// (tools/batch_convert.h). -j and -q belong to this form only.
bool WantsBatch(const CliArguments& parsed, std::FILE* err, int& exitStatus)
{
    if (parsed.Has("-o")) {
        return true;
    }
    // By the names Has takes them, and as the user may have written them.
    const std::pair<const char*, const char*> batchOptions[] = {
        {"-j", "-j"}, {"-q", "-q"}, {"--no-clobber", "-n/--no-clobber"}, {"--recursive", "-r/--recursive"}};
    for (const auto& [option, shown] : batchOptions) {
        if (parsed.Has(option)) {
            exitStatus = UsageError(err, std::string(shown) + " goes with -o DIR");
            return false;
        }
    }
    return false;
}

int RunBatchCommand(BatchRequest::Kind kind, const CliArguments& parsed, std::int32_t thumbnailSize,
                    std::FILE* err)
{
    BatchRequest request;
    request.kind = kind;
    request.inputs = parsed.operands;
    request.outputDirectory = *parsed.Value("-o");
    request.thumbnailSize = thumbnailSize;
    request.quiet = parsed.Has("-q");
    request.noClobber = parsed.Has("--no-clobber");
    request.recursive = parsed.Has("--recursive");
    if (request.inputs.empty()) {
        return UsageError(err, "-o DIR needs at least one FILE");
    }
    for (const std::string& input : request.inputs) {
        if (IsStandardStream(input)) {
            return UsageError(err, "standard input (-) has no name to write into DIR by");
        }
    }
    if (const std::string* named = parsed.Value("--format")) {
        request.format = ExportFormatNamed(*named);
        if (request.format == ExportFormat::Unknown) {
            return UsageError(err, "--format takes png or bmp, not '" + *named + "'");
        }
    }
    if (std::string error; !ParseDepth(parsed, request.format, request.depth, error)) {
        return UsageError(err, error);
    }
    int exitStatus = CLI_OK;
    if (!ReadBackground(parsed, err, request.background, exitStatus)) {
        return exitStatus;
    }
    if (const std::string* jobs = parsed.Value("-j");
        jobs != nullptr && !ParseWholeNumber(*jobs, kMaxBatchJobs, request.jobs)) {
        return UsageError(err, "-j takes a whole number from 1 to " + std::to_string(kMaxBatchJobs) +
                                   ", not '" + *jobs + "'");
    }
    std::vector<std::string> outputs;
    std::string error;
    if (!ExpandFolders(request, error)) {
        std::fprintf(err, "orvane-cli: %s; nothing written\n", error.c_str());
        return CLI_FAILED;
    }
    if (!BatchOutputPaths(request, outputs, error)) {
        return UsageError(err, error);
    }
    if (!MakeOutputFolders(request, error)) {
        std::fprintf(err, "orvane-cli: %s; nothing written\n", error.c_str());
        return CLI_FAILED;
    }
    return RunBatch(request, outputs, err);
}

int RunExport(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, std::FILE* in)
{
    CliArguments parsed;
    int exitStatus = CLI_OK;
    PictureJob job;
    if (!ParseOrExit(ExportCommand(), arguments, parsed, out, err, exitStatus)) {
        return exitStatus;
    }
    if (WantsBatch(parsed, err, exitStatus)) {
        return RunBatchCommand(BatchRequest::Kind::Export, parsed, kDefaultThumbnailSize, err);
    }
    if (exitStatus != CLI_OK || !PreparePictureJob("export", parsed, out, err, job, exitStatus)) {
        return exitStatus;
    }
    int depth = 0;
    if (std::string error; !ParseDepth(parsed, job.format, depth, error)) {
        return UsageError(err, error);
    }
    return ConvertJob(ConversionKind::Export, kDefaultThumbnailSize, job, in, err, depth);
}

int RunThumbnail(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, std::FILE* in)
{
    CliArguments parsed;
    int exitStatus = CLI_OK;
    if (!ParseOrExit(ThumbnailCommand(), arguments, parsed, out, err, exitStatus)) {
        return exitStatus;
    }
    std::int32_t size = kDefaultThumbnailSize;
    if (const std::string* text = parsed.Value("-s");
        text != nullptr && !ParseWholeNumber(*text, kMaxThumbnailSize, size)) {
        return UsageError(err, "SIZE must be a whole number from 1 to " + std::to_string(kMaxThumbnailSize) +
                                   ", not '" + *text + "'");
    }
    if (WantsBatch(parsed, err, exitStatus)) {
        return RunBatchCommand(BatchRequest::Kind::Thumbnail, parsed, size, err);
    }
    PictureJob job;
    if (exitStatus != CLI_OK || !PreparePictureJob("thumbnail", parsed, out, err, job, exitStatus)) {
        return exitStatus;
    }
    return ConvertJob(ConversionKind::Thumbnail, size, job, in, err);
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err, std::FILE* in)
{
    if (argc < 2) {
        return UsageError(err, "no command given");
    }
    const std::string command = argv[1];
    // With argc of 2 both ends are equal and the list is empty, which the argc check above
    // guarantees is the smallest case.
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "--version") {
        std::fprintf(out, "orvane-cli %s\n", CliVersion());
        return CLI_OK;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        // Only the word "help" looks at a following command name; --help and -h print the general
        // help whatever follows.
        if (command == "help" && !arguments.empty()) {
            if (const CliCommand* named = FindCliCommand(arguments[0])) {
                std::fputs(CliCommandHelp(*named).c_str(), out);
                return CLI_OK;
            }
            return UsageError(err, "unknown command " + arguments[0]);
        }
        std::fputs(CliOverviewHelp().c_str(), out);
        return CLI_OK;
    }
    if (command == "info") {
        return RunInfo(arguments, out, err, in);
    }
    if (command == "export") {
        return RunExport(arguments, out, err, in);
    }
    if (command == "thumbnail") {
        return RunThumbnail(arguments, out, err, in);
    }
    // A lone "-" is too short to count as an option and is reported as an unknown command.
    if (command.size() > 1 && command[0] == '-') {
        return UsageError(err, "unknown option " + command);
    }
    return UsageError(err, "unknown command " + command);
}
