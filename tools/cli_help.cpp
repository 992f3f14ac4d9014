/*
 * Holds the help text and the option tables that the command line is parsed by. Shared paragraphs
 * are literals, and each command's long help is joined from its own opening and the paragraphs
 * that apply to it. Each command's table ties its name, operands, options and long help together;
 * tools/cli.cpp parses arguments by that table and then asks for the options by name. The tables
 * and joined texts are function-local statics, built on first use and kept to the end of the
 * program, so references and pointers to them stay good.
 */
#include "tools/cli_help.h"

#include <string>

#include "tools/background_colour.h"

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// The three numbers are CliExit's values in tools/cli.h, written out by hand, so a change there
// has to be made here too. Like the other shared paragraphs it ends in one newline, which Join
// counts on for its blank lines.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0  every file loaded with status 0 (PSD_OK) and, for export and thumbnail,\n"
    "     its picture was drawn and written\n"
    "  1  a file did not load, loaded without a picture, or the output could not\n"
    "     be written; the reason goes to standard error\n"
    "  2  a usage error, or ORVANE_THREADS or ORVANE_MAX_MEMORY_MB set to a value\n"
    "     the loader cannot take\n";

// ParseOrExit checks these variables only after it has dealt with --help, so a command's help can
// still be read, with status 0, while one of them holds a value the loader refuses.
constexpr const char* kEnvironment =
    "Environment:\n"
    "  ORVANE_THREADS=N        load, and compress PNG output, on N threads (1 or\n"
    "                          more; more than 32 means 32); unset, one per core,\n"
    "                          fitted to the picture's size\n"
    "  ORVANE_MAX_MEMORY_MB=N  the loader's memory budget in mebibytes (1 or\n"
    "                          more); unset, half the machine's memory (at most\n"
    "                          1 GiB in a 32-bit process). A file that needs more\n"
    "                          fails with its stage's status\n";

// The format rules told here are kept by PreparePictureJob in tools/cli.cpp: out.png with --format
// bmp is refused, while - without --format becomes PNG. The colour names are written out here,
// unlike in BackgroundOption, so a new name has to be added by hand.
constexpr const char* kOutputs =
    "Output:\n"
    "  OUT's extension, in any letter case, gives the format: .png or .bmp; any\n"
    "  other name is refused unless --format gives the format. - is standard\n"
    "  output; a FIFO or character device (/dev/null, say) is written straight\n"
    "  into; these take PNG unless --format says bmp. A regular file is written\n"
    "  whole or not at all: the picture goes to a temporary file beside it,\n"
    "  renamed over it once complete, keeping its permissions; a symbolic link is\n"
    "  followed to its target. A file you cannot write, a folder, and anything\n"
    "  else are refused and left as they are. An interrupted run (Ctrl+C,\n"
    "  SIGTERM) leaves no temporary file behind.\n"
    "  PNG: grey for greyscale and duotone documents, RGB for the others, with\n"
    "  alpha where the document has transparency; an export of a 16-bit\n"
    "  greyscale or RGB document keeps its 16 bits a sample (--depth 8 or 16\n"
    "  chooses), and its colour profile where its colours are in it (RGB and\n"
    "  greyscale documents). Thumbnails are 8-bit RGB, or RGBA. The picture's\n"
    "  resolution goes into pHYs. BMP: the 24-bit bitmap as drawn, bottom-up,\n"
    "  with its pixels per metre. With --background COLOUR, a transparent\n"
    "  document is laid over COLOUR (hexadecimal #rrggbb or rrggbb, or white,\n"
    "  black, grey, gray, red, green or blue, as CSS names them, in any letter\n"
    "  case) and written opaque, in either format; a document without\n"
    "  transparency is written as it is without the option.\n";

// The promise that clashing outputs are found before anything is written rests on
// RunBatchCommand's order: BatchOutputPaths runs before MakeOutputFolders and RunBatch.
constexpr const char* kBatch =
    "Many files: with -o DIR, every FILE is written to DIR/<name>.png (or .bmp\n"
    "with --format bmp). DIR must exist; two FILEs that would write the same\n"
    "output are a usage error, found before anything is written. With -r, a\n"
    "FILE that is a folder stands for every .psd file (in any letter case) in it\n"
    "and in the folders below it, each written in the same folders below DIR\n"
    "(made as needed); folders reached through a symbolic link are not entered.\n"
    "With -n, an output that exists already is left as it is and its FILE\n"
    "reported as skipped. The files run in parallel (-j N), sharing the\n"
    "cores among them. Where standard error is a terminal, one line there shows\n"
    "the files done, the current file, the time taken and the time left; a\n"
    "summary line (converted, skipped, failed, time) ends the run. A file that fails is\n"
    "named with its reason and never stops the others; exit status 1 then.\n";

// Puts a blank line between paragraphs: each part brings its own closing newline and one more goes
// in between, so "a\n" and "b\n" become "a\n\nb\n". A part without that newline would run on with
// no blank line after it.
std::string Join(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts) {
        // Nothing has been added before the first part, so the text does not open with an empty
        // line.
        if (!text.empty()) {
            text += '\n';
        }
        text += part;
    }
    return text;
}

// Leaves out kBatch and kOutputs, since info writes no picture. What it says of failures on a
// shared terminal follows RunInfo, which skips the separate failure line and warnings when both
// streams are one terminal.
const std::string& InfoDetails()
{
    // InfoCommand takes c_str() of this string, so it has to be a static returned by reference; a
    // string returned by value would be gone once the table was built.
    static const std::string text =
        Join({"For each FILE (- reads standard input): its path, the status (number,\n"
              "name and a one-line reason) and, after a successful load, the six lines of\n"
              "the viewer's list (depth, width and height in pixels, resolution in pixels\n"
              "per inch), the colour mode and channels, whether a picture was drawn,\n"
              "where it came from (Picture = composite, or layers for a file saved\n"
              "without one), the layers found (Layers = N, where the layer section was\n"
              "read) and, when they could not be composed, why (Layers not composed).\n"
              "A file whose image data ended early, so that part of the picture is the\n"
              "fill, says so, with a warning on standard error, and so does a file whose\n"
              "layers could not be composed (its picture is then the composite the file\n"
              "holds, which it says is not real). Failures are also told\n"
              "on standard error, unless it shows on the same terminal as the report.\n"
              "A large document (PSB) is named as such. --json prints one JSON object\n"
              "per file on one line instead; its field image_data_ended_early tells the\n"
              "same.\n",
              kExitStatuses, kEnvironment});
    return text;
}

const std::string& ExportDetails()
{
    static const std::string text =
        Join({"Writes the picture that a load of FILE (- reads standard input) draws, at\n"
              "its full size, to OUT. Nothing is written when the file does not load or\n"
              "draws no picture.\n",
              kBatch, kOutputs, kExitStatuses, kEnvironment});
    return text;
}

const std::string& ThumbnailDetails()
{
    static const std::string text =
        Join({"Writes the picture that a load of FILE (- reads standard input) draws,\n"
              "shrunk to fit SIZE x SIZE pixels (default 256, from 1 to 4096), keeping\n"
              "its proportions, never enlarged and at least one pixel a side, by area\n"
              "averaging. File managers run it through the installed thumbnailer entry\n"
              "as: orvane-cli thumbnail --format png -s SIZE FILE OUT.\n",
              kBatch, kOutputs, kExitStatuses, kEnvironment});
    return text;
}

// In these tables the short name comes first, then the long name, the value's placeholder and the
// help line. A null name means there is no such form, and a null placeholder marks a flag that
// takes no value, as in kQuietOption.
const CliOption kFormatOption = {nullptr, "--format", "FORMAT",
                                 "png or bmp, whatever OUT is named (a name that says the other is refused)"};
const CliOption kDepthOption = {nullptr, "--depth", "DEPTH",
                                "8 or 16 bits a sample in PNG (default: 16 where the document has them)"};
// A function rather than a constant like its neighbours, because the help line is put together at
// run time from kBackgroundNames, the same list that ReadBackground shows when it refuses a
// colour.
const CliOption& BackgroundOption()
{
    static const std::string help =
        std::string("lay the document's transparency over COLOUR (#rrggbb, rrggbb, or ") + kBackgroundNames +
        "), for an opaque output";
    // Must come after `help`, whose characters it is given; both are static so that the text lasts
    // as long as the option.
    static const CliOption option = {nullptr, "--background", "COLOUR", help.c_str()};
    return option;
}

// The batch form: -o DIR instead of OUT.
const CliOption kOutputDirectoryOption = {
    "-o", nullptr, "DIR",
    "write each FILE to DIR/<name>.png (or .bmp), <name> being its file "
    "name without the extension"};
// The 64 is kMaxBatchJobs from tools/batch_convert.h written out; the parser's limit comes from
// that constant, so the two must change together.
const CliOption kJobsOption = {"-j", nullptr, "N",
                               "with -o: N files at once, 1 to 64 (default one per core)"};
const CliOption kQuietOption = {"-q", nullptr, nullptr, "with -o: no progress or summary, only failures"};
// tools/cli.cpp asks for this option and for --recursive by the long name, even where the user
// typed the short one, so renaming the long form means changing those lookups too.
const CliOption kNoClobberOption = {"-n", "--no-clobber", nullptr,
                                    "with -o: leave outputs that exist, reporting their FILEs as skipped"};
const CliOption kRecursiveOption = {"-r", "--recursive", nullptr,
                                    "with -o: convert the .psd files in FILE folders and below, mirrored in DIR"};

}  // namespace

const CliCommand& InfoCommand()
{
    static const CliCommand command = {
        "info",
        "FILE...",
        "Reports what one fresh load of each file finds.",
        {{nullptr, "--json", nullptr, "one JSON object per file, on one line"}},
        InfoDetails().c_str()};
    return command;
}

// The table lists the options of both forms, FILE OUT and -o DIR, and cannot say which belong
// together. WantsBatch makes that check afterwards, refusing -j, -q, -n or -r without -o.
const CliCommand& ExportCommand()
{
    static const CliCommand command = {"export",
                                       "FILE OUT | -o DIR FILE...",
                                       "Writes the drawn picture as PNG or BMP.",
                                       {kFormatOption, kDepthOption, BackgroundOption(), kOutputDirectoryOption,
                                        kJobsOption, kQuietOption, kNoClobberOption, kRecursiveOption},
                                       ExportDetails().c_str()};
    return command;
}

// Has no --depth, as thumbnails are written with 8 bits a sample. The 256 and 4096 in the help
// repeat kDefaultThumbnailSize and kMaxThumbnailSize of tools/cli.cpp.
const CliCommand& ThumbnailCommand()
{
    static const CliCommand command = {
        "thumbnail",
        "FILE OUT | -o DIR FILE...",
        "Writes the drawn picture shrunk to fit SIZE x SIZE.",
        {{"-s", nullptr, "SIZE", "the largest side in pixels, 1 to 4096 (default 256)"},
         kFormatOption,
         BackgroundOption(),
         kOutputDirectoryOption,
         kJobsOption,
         kQuietOption,
         kNoClobberOption,
         kRecursiveOption},
        ThumbnailDetails().c_str()};
    return command;
}

// Returns the shared static table, which the caller must not free, or null for an unknown name.
// Letter case counts: "export" is found, "Export" is not. RunCli uses this for `help NAME` but
// picks the command to run by its own comparisons, so a new command needs adding in both places.
const CliCommand* FindCliCommand(const std::string& name)
{
    // Filling the list calls all three functions, so the first lookup builds every table and its
    // help text, even when the first name matches.
    for (const CliCommand* command : {&InfoCommand(), &ExportCommand(), &ThumbnailCommand()}) {
        if (name == command->name) {
            return command;
        }
    }
    return nullptr;
}

// UsageError prints this straight after the reason and adds no newline, so the text has to end
// with its own. It is written by hand, not made from the tables, and a new option has to be added
// here as well.
const char* CliUsage()
{
    return "usage: orvane-cli info [--json] FILE...\n"
           "       orvane-cli export FILE OUT.png|OUT.bmp [--format png|bmp] [--depth 8|16]\n"
           "                  [--background COLOUR]\n"
           "       orvane-cli thumbnail [-s SIZE] FILE OUT.png|OUT.bmp [--format png|bmp]\n"
           "                  [--background COLOUR]\n"
           "       orvane-cli export -o DIR [--format png|bmp] [--depth 8|16] [--background COLOUR]\n"
           "                  [-j N] [-q] [-n] [-r] FILE...\n"
           "       orvane-cli thumbnail -o DIR [-s SIZE] [--format png|bmp] [--background COLOUR]\n"
           "                  [-j N] [-q] [-n] [-r] FILE...\n"
           "       orvane-cli --version | --help | COMMAND --help\n";
}

// Returned by value and joined afresh on each call, unlike the commands' details. The -o DIR form
// appears only in the usage lines at the top; kBatch is left to each command's own help.
std::string CliOverviewHelp()
{
    return Join({CliUsage(),
                 "Loads Photoshop documents (PSD version 1) as the Orvane viewer does.\n"
                 "\n"
                 "Commands:\n"
                 "  info       what one fresh load of each file finds\n"
                 "  export     the drawn picture as a PNG or BMP file\n"
                 "  thumbnail  the drawn picture shrunk to fit SIZE x SIZE, as PNG or BMP\n"
                 "\n"
                 "Every command takes its options before, between or after its operands;\n"
                 "-- ends the options, so that a file may be named like one. FILE - is\n"
                 "standard input, loaded as a file of the same bytes (a file redirected in\n"
                 "is read in place; a pipe is read whole into memory, within the memory\n"
                 "budget); OUT - is standard output.\n"
                 "orvane-cli COMMAND --help tells more.\n",
                 kOutputs, kExitStatuses, kEnvironment});
}

// ORVANE_VERSION has to expand to a string literal, quotes included; the check at the top stops
// the build only when it is not defined at all.
const char* CliVersion()
{
    return ORVANE_VERSION;
}
