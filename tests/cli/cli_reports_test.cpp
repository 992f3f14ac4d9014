// orvane-cli info: the status texts, the text form and the JSON form, early
// ended image data, and failures told on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "psd/load_status.h"
#include "psd/psd_image_loader.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"
#include "tests/support/held_for_writing.h"
#include "tests/support/layer_builder.h"
#include "tests/support/picture.h"

#ifndef _WIN32
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tools/cli.h"

#include "tests/cli/program_run.h"
#endif

using namespace clitest;
using nlohmann::json;
using psdtest::TempFile;

namespace {

// Checks what info reports about a file and how failures and warnings reach stderr, mostly by
// running the command in-process on small generated PSD files. The text form is compared as whole
// output or by its lines, and the JSON form is parsed by JsonLines, which expects one object on
// each line and throws on a line that is not JSON. Thread counts are tested through the separate
// program, since they are passed in its environment, and the terminal case calls RunCli on a
// pseudo-terminal.
std::vector<json> JsonLines(const std::string& out)
{
    std::vector<json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

}  // namespace

TEST(StatusText, EveryStatusHasItsNameAndOneLineOfExplanation)
{
    const std::pair<int, std::string> statuses[] = {
        {PSD_OK, "PSD_OK"},
        {PSD_ERR_OPEN, "PSD_ERR_OPEN"},
        {PSD_ERR_HEADER, "PSD_ERR_HEADER"},
        {PSD_ERR_COLOUR_DATA, "PSD_ERR_COLOUR_DATA"},
        {PSD_ERR_RESOURCES, "PSD_ERR_RESOURCES"},
        {PSD_ERR_IMAGE_DATA, "PSD_ERR_IMAGE_DATA"},
        {PSD_ERR_ONE_BIT, "PSD_ERR_ONE_BIT"},
        {PSD_ERR_DEPTH, "PSD_ERR_DEPTH"},
        {PSD_ERR_NO_BITMAP, "PSD_ERR_NO_BITMAP"},
        {PSD_ERR_ZIP, "PSD_ERR_ZIP"},
        {PSD_ERR_ZIP_PREDICT, "PSD_ERR_ZIP_PREDICT"},
        {PSD_ERR_COMPRESSION, "PSD_ERR_COMPRESSION"},
    };
    // A set drops duplicates, so its size equals the size of the table only if no two statuses
    // have the same text.
    std::set<std::string> explanations;
    for (const auto& [status, name] : statuses) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StatusName(status), name);
        const std::string explanation = StatusExplanation(status);
        EXPECT_GT(explanation.size(), 10u);
        // The explanation is printed within a single status line, so a line break in it would
        // split the report.
        EXPECT_EQ(explanation.find('\n'), std::string::npos);
        explanations.insert(explanation);
    }
    EXPECT_EQ(explanations.size(), std::size(statuses)) << "two statuses share an explanation";
    // A value outside the table, negative or positive, must still give a printable name.
    EXPECT_STREQ(StatusName(-5), "unknown");
    EXPECT_STREQ(StatusName(1), "unknown");
    EXPECT_STREQ(StatusExplanation(PSD_ERR_ZIP),
                 "the composite image is ZIP-compressed, which this program does not decode");
}

TEST(InfoText, SuccessPrintsPathStatusTheViewersSixLinesAndWhatWasDrawn)
{
    TempFile rgb(RgbFile());
    TempFile grey(Grey16File());
    // Both files go through one run, so anything kept from the first would show in the report of
    // the second.
    const CliResult result = RunInProcess({"info", rgb.Path(), grey.Path()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, rgb.Path() +
                              "\n"
                              "status 0 PSD_OK: the file loaded\n"
                              "Bits/pixel = 8\n"
                              "nWidth(pixels) = 5\n"
                              "nHeight(pixels) = 3\n"
                              "---\n"
                              "Horizontal Pixels/inch = 72\n"
                              "Vertical Pixels/inch = 72\n"
                              "Colour mode = 3 (RGB)\n"
                              "Channels = 3\n"
                              "Picture drawn = yes\n"
                              "Picture = composite\n"
                              "Transparency = none\n" +
                              grey.Path() +
                              "\n"
                              "status 0 PSD_OK: the file loaded\n"
                              "Bits/pixel = 16\n"
                              "nWidth(pixels) = 3\n"
                              "nHeight(pixels) = 2\n"
                              "---\n"
                              // A fresh loader per file: nothing of the first file's resolution remains.
                              "Horizontal Pixels/inch = -1\n"
                              "Vertical Pixels/inch = -1\n"
                              "Colour mode = 1 (greyscale)\n"
                              "Channels = 1\n"
                              "Picture drawn = yes\n"
                              "Picture = composite\n"
                              "Transparency = none\n");
}

TEST(InfoText, FailurePrintsOnlyPathAndStatus)
{
    // The ZIP file has a good header and fails later, at its image data. Its report still stops
    // after the status line, with no dimensions.
    const std::pair<Bytes, std::string> cases[] = {
        {ZipFile(), "status -10 PSD_ERR_ZIP: " + std::string(StatusExplanation(PSD_ERR_ZIP))},
        {NotPsdFile(), "status -2 PSD_ERR_HEADER: " + std::string(StatusExplanation(PSD_ERR_HEADER))},
    };
    for (const auto& [file, statusLine] : cases) {
        TempFile temp(file);
        const CliResult result = RunInProcess({"info", temp.Path()});
        EXPECT_EQ(result.exitStatus, 1);
        // Compares the whole output, so any line after the status would fail.
        EXPECT_EQ(result.out, temp.Path() + "\n" + statusLine + "\n");
    }
    const CliResult missing = RunInProcess({"info", "/nonexistent/dir/file.psd"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, "/nonexistent/dir/file.psd\nstatus -1 PSD_ERR_OPEN: " +
                               std::string(StatusExplanation(PSD_ERR_OPEN)) + "\n");
}

// A large document (PSB, version 2) is named as such, in the report and in
// the failure line, and for export; its status stays PSD_ERR_HEADER.
TEST(InfoText, ALargeDocumentIsNamedAsSuch)
{
    Bytes psb = RgbFile();
    // The fixture is otherwise a valid file, so the version number alone causes the refusal.
    psb[5] = 2;  // the version, big-endian in bytes 4 and 5
    TempFile temp(psb);
    const std::string said = "large document format (PSB) is not supported";
    const CliResult info = RunInProcess({"info", temp.Path()});
    EXPECT_EQ(info.exitStatus, 1);
    // The status has to start directly after the path and its line break. With a path of 12
    // characters that is offset 13.
    EXPECT_EQ(info.out.find("status -2 PSD_ERR_HEADER: " + said), temp.Path().size() + 1) << info.out;
    EXPECT_NE(info.err.find(temp.Path() + ": status -2 PSD_ERR_HEADER: " + said), std::string::npos) << info.err;
    EXPECT_EQ(json::parse(RunInProcess({"info", "--json", temp.Path()}).out)["status"], PSD_ERR_HEADER);
    ScratchDirectory out;
    const CliResult exported = RunInProcess({"export", temp.Path(), out.PathOf("x.png")});
    EXPECT_EQ(exported.exitStatus, 1);
    EXPECT_NE(exported.err.find(said), std::string::npos) << exported.err;
    // Other bytes than a PSB header keep the header stage's own reason.
    Bytes other = psb;
    // Version 3 is neither PSD nor PSB, so the message about large documents must not appear for
    // it.
    other[5] = 3;
    TempFile third(other);
    EXPECT_EQ(RunInProcess({"info", third.Path()}).out.find(said), std::string::npos);
}

#ifndef _WIN32
// On a terminal that shows both standard output and standard error, a
// failing info prints its status line once, in the report; where standard
// error goes elsewhere it gets the failure line as before.
TEST(InfoText, AFailureShowsOnceOnOneTerminal)
{
    TempFile notPsd(NotPsdFile());
    // Runs info in-process with standard output on a pseudo-terminal and returns what the terminal
    // showed. With errorToTerminal false, standard error goes to a temporary file, whose text is
    // added to elsewhere.
    const auto runOnTerminal = [&](bool errorToTerminal, std::string& elsewhere) {
        int terminal = -1;
        int program = -1;
        EXPECT_EQ(openpty(&terminal, &program, nullptr, nullptr, nullptr), 0);
        std::string shown;
        // Reads while the command writes, because a terminal holds a limited amount and a writer
        // can block when nobody empties it. The loop ends when read returns 0 or an error, which
        // happens once the program side is closed.
        std::thread reader([&] {
            char chunk[4096];
            ssize_t got = 0;
            while ((got = read(terminal, chunk, sizeof chunk)) > 0) {
                shown.append(chunk, static_cast<std::size_t>(got));
            }
        });
        std::FILE* out = fdopen(program, "w");
        // dup gives the second stream a descriptor of its own. If both streams shared one, closing
        // the first would close it under the other.
        std::FILE* err = errorToTerminal ? fdopen(dup(program), "w") : std::tmpfile();
        const char* argv[] = {"orvane-cli", "info", notPsd.Path().c_str()};
        EXPECT_EQ(RunCli(3, argv, out, err), 1);
        std::fflush(err);
        if (!errorToTerminal) {
            // The stream was just written, so it is flushed above and its position set back to the
            // start before it is read.
            std::rewind(err);
            char chunk[4096];
            std::size_t got = 0;
            while ((got = std::fread(chunk, 1, sizeof chunk, err)) > 0) {
                elsewhere.append(chunk, got);
            }
        }
        // Both streams have to be closed before the join. While one descriptor of the program side
        // stays open, the reader keeps waiting for more.
        std::fclose(err);
        std::fclose(out);
        // shown is written by the reader thread, so it may be returned only after the join.
        reader.join();
        close(terminal);
        return shown;
    };
    // Counts how often one text occurs in another. Moving on by one character would count
    // overlapping matches too, and the status name searched for here cannot overlap itself.
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    };
    std::string unused;
    const std::string both = runOnTerminal(true, unused);
    // The report on standard output has the status already, so a second match would mean that the
    // failure line was shown on the same terminal as well.
    EXPECT_EQ(count(both, "PSD_ERR_HEADER"), 1u) << both;
    std::string apart;
    const std::string report = runOnTerminal(false, apart);
    EXPECT_EQ(count(report, "PSD_ERR_HEADER"), 1u) << report;
    // With standard error elsewhere, the failure line must be there in full, since a reader of
    // that stream does not see the report.
    EXPECT_EQ(apart, "orvane-cli: " + notPsd.Path() + ": status -2 PSD_ERR_HEADER: " +
                         StatusExplanation(PSD_ERR_HEADER) + "\n");
}
#endif

TEST(InfoJson, DrawnFileGivesEveryFieldInOrderWithItsResolution)
{
    TempFile rgb(RgbFile());
    const CliResult result = RunInProcess({"info", "--json", rgb.Path()});
    EXPECT_EQ(result.exitStatus, 0);
    // The pixels per metre follow from 72 pixels per inch: 72 / 0.0254 = 2834.6, of which the
    // whole part, 2834, is reported.
    json expected = json::parse(R"({"path":"","status":0,"status_name":"PSD_OK",
        "channels":3,"width":5,"height":3,"depth":8,"colour_mode":3,"has_resolution":true,
        "horizontal_res":72,"vertical_res":72,"colour_data_length":0,"indexed_colour_count":-1,
        "drawn":true,"pels_per_metre_x":2834,"pels_per_metre_y":2834,"image_data_ended_early":false,
        "picture":"composite","layers":null,"transparency":null})");
    expected["path"] = rgb.Path();  // Windows paths hold backslashes, which JSON text escapes
    // One line break in all means that the object is written on a single line, which a reader
    // taking one object per line depends on.
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    // A plain json object sorts its keys, so comparing it says nothing about their order. The
    // ordered type keeps them as written, for the key list checked below.
    const nlohmann::ordered_json line = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(json(line), expected);
    std::vector<std::string> keys;
    for (const auto& item : line.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "status", "status_name", "channels", "width", "height",
                                              "depth", "colour_mode", "has_resolution", "horizontal_res",
                                              "vertical_res", "colour_data_length", "indexed_colour_count",
                                              "drawn", "pels_per_metre_x", "pels_per_metre_y",
                                              "image_data_ended_early", "picture", "layers",
                                              "transparency"}));
}

// Where the picture came from: a file that says its composite is not real
// is drawn from its layers, and one whose layers cannot be composed says why,
// in the JSON and in the text alike.
TEST(InfoJson, PictureFromLayersAndTheLayerCount)
{
    using namespace psdtest;
    PsdHeader header;
    header.channels = 3;
    header.colourMode = 3;
    header.width = 4;
    // 4 x 2 pixels make eight samples in each plane, which is where the 8 in the buffers below
    // comes from.
    header.height = 2;
    // White differs clearly from the layers' values of 10, 20 and 30, so the composite and the
    // layers are two different pictures.
    const Planes white(3, Bytes(8, 255));
    const Layer layer = PixelLayer(0, 0, 2, 4, {Bytes(8, 10), Bytes(8, 20), Bytes(8, 30)});
    const Bytes section = LayerSectionBody({layer, layer});
    TempFile layered(
        PsdBuilder(header).Resource(VersionInfoBlock(false)).LayerSection(section).RawImage(white).Build());
    Bytes broken = section;
    // The offset skips the layer info length (4), the layer count (2), the first layer's rectangle
    // (16), its channel count (2) and the first channel's id (2), which gives 26. That is the top
    // byte of a big-endian 32-bit length, so 0x7F makes the length at least 2,130,706,432 bytes.
    broken[4 + 2 + 16 + 2 + 2] = 0x7F;  // the first channel's length runs past the section
    TempFile hostile(
        PsdBuilder(header).Resource(VersionInfoBlock(false)).LayerSection(broken).RawImage(white).Build());
    const CliResult result = RunInProcess({"info", "--json", layered.Path(), hostile.Path()});
    // Layers that cannot be composed do not fail the load, because the stored composite is used in
    // their place.
    EXPECT_EQ(result.exitStatus, 0);
    const std::vector<json> lines = JsonLines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["picture"], "layers");
    EXPECT_EQ(lines[0]["layers"], 2);
    EXPECT_FALSE(lines[0].contains("layer_problem"));
    EXPECT_EQ(lines[1]["status"], 0);
    EXPECT_EQ(lines[1]["picture"], "composite");
    EXPECT_EQ(lines[1]["layer_problem"], "channel data lengths do not fit the layer or the section");
    const CliResult text = RunInProcess({"info", layered.Path(), hostile.Path()});
    EXPECT_EQ(text.exitStatus, 0);
    // Reports come in the order of the arguments, so the second path marks where the first report
    // ends. Splitting there keeps a line of one file from satisfying a check on the other.
    const std::size_t second = text.out.find(hostile.Path() + "\n");
    ASSERT_NE(second, std::string::npos) << text.out;
    const std::string first = text.out.substr(0, second);
    const std::string after = text.out.substr(second);
    EXPECT_NE(first.find("Picture drawn = yes\nPicture = layers\nLayers = 2\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("Layers not composed"), std::string::npos) << first;
    EXPECT_NE(after.find("Picture = composite\n"), std::string::npos) << after;
    EXPECT_NE(after.find("Layers not composed = channel data lengths do not fit the layer or the section\n"),
              std::string::npos)
        << after;
    // The placeholder composite is what gets drawn and written, so every
    // command warns of it on standard error, and only for that file.
    const std::string warning = "orvane-cli: warning: " + hostile.Path() +
                                ": the layers were not composed (channel data lengths do not fit the layer or "
                                "the section); the picture is the composite the file holds, which it says is "
                                "not real\n";
    // Equality, not a search: the file whose layers were composed must add nothing to standard
    // error.
    EXPECT_EQ(text.err, warning);
    const ScratchDirectory out;
    const CliResult exported = RunInProcess({"export", "-o", out.PathOf(""), layered.Path(), hostile.Path()});
    EXPECT_EQ(exported.exitStatus, 0);
    EXPECT_NE(exported.err.find(warning), std::string::npos) << exported.err;
    // The path followed by a colon is how a message about a file starts, so its absence shows that
    // no warning names the good file.
    EXPECT_EQ(exported.err.find(layered.Path() + ": "), std::string::npos) << exported.err;
    const CliResult one = RunInProcess({"export", hostile.Path(), out.PathOf("one.png")});
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_EQ(one.err, warning);
}

TEST(InfoJson, OneLinePerFileWithDrawnAndResolutionAsEachLoadLeftThem)
{
    TempFile indexed(IndexedFile());
    TempFile shortRaw(ShortRawFile());
    TempFile zip(ZipFile());
    TempFile grey(Grey16File());
    const CliResult result =
        RunInProcess({"info", "--json", indexed.Path(), shortRaw.Path(), zip.Path(), grey.Path()});
    // One failed file is enough for exit status 1, and the files before and after it are still
    // reported.
    EXPECT_EQ(result.exitStatus, 1);  // the ZIP file
    const std::vector<json> lines = JsonLines(result.out);
    ASSERT_EQ(lines.size(), 4u);

    EXPECT_EQ(lines[0]["colour_mode"], 2);
    // 768 bytes are 256 entries of three bytes. The count of 200 on the next line comes from its
    // own resource, so the two need not agree.
    EXPECT_EQ(lines[0]["colour_data_length"], 768);
    EXPECT_EQ(lines[0]["indexed_colour_count"], 200);
    EXPECT_EQ(lines[0]["drawn"], true);
    EXPECT_EQ(lines[0]["pels_per_metre_x"], 3780);  // no resolution resource

    // PSD_OK without a picture: drawn is false and there are no pixels per metre.
    EXPECT_EQ(lines[1]["status"], 0);
    EXPECT_EQ(lines[1]["drawn"], false);
    // The fields are left out rather than set to zero or null, so a reader has to test for them
    // before using them.
    EXPECT_FALSE(lines[1].contains("pels_per_metre_x"));
    EXPECT_FALSE(lines[1].contains("pels_per_metre_y"));

    EXPECT_EQ(lines[2]["status"], -10);
    EXPECT_EQ(lines[2]["status_name"], "PSD_ERR_ZIP");
    EXPECT_EQ(lines[2]["width"], 5);  // the header was read before the image data refused
    EXPECT_EQ(lines[2]["drawn"], false);

    EXPECT_EQ(lines[3]["depth"], 16);
    EXPECT_EQ(lines[3]["has_resolution"], false);
    // -1 stands for a value the file did not give. The file has no resolution resource, and
    // has_resolution says the same.
    EXPECT_EQ(lines[3]["horizontal_res"], -1);
    EXPECT_EQ(lines[3]["drawn"], true);
}

TEST(InfoJson, UnopenableFileKeepsTheInitialValues)
{
    const CliResult result = RunInProcess({"info", "--json", "/nonexistent/x.psd"});
    EXPECT_EQ(result.exitStatus, 1);
    // No header was read, so the numeric fields stay at -1, and the object is still complete
    // enough to parse.
    const json line = json::parse(result.out);
    EXPECT_EQ(line["status"], -1);
    EXPECT_EQ(line["status_name"], "PSD_ERR_OPEN");
    EXPECT_EQ(line["channels"], -1);
    EXPECT_EQ(line["colour_data_length"], -1);
    EXPECT_EQ(line["has_resolution"], false);
    EXPECT_EQ(line["drawn"], false);
}

TEST(InfoJson, PathsWithQuotesOrBadUtf8StayValidJson)
{
    const CliResult quoted = RunInProcess({"info", "--json", "/nonexistent/a \"b\"\\c.psd"});
    // Parsing undoes the escaping, so getting the same path back shows that both the quotes and
    // the backslash were escaped. The file need not exist, because the path is reported even when
    // opening it fails.
    EXPECT_EQ(json::parse(quoted.out)["path"], "/nonexistent/a \"b\"\\c.psd");
    const CliResult badUtf8 = RunInProcess({"info", "--json", "/nonexistent/\xff\xfe.psd"});
    const json line = json::parse(badUtf8.out);
    // JSON text has to be valid UTF-8. Neither 0xFF nor 0xFE can occur in UTF-8, so two
    // replacement characters are expected for the two bytes.
    EXPECT_EQ(line["path"], "/nonexistent/\xEF\xBF\xBD\xEF\xBF\xBD.psd");  // U+FFFD twice
}

TEST(InfoOptions, DoubleDashEndsOptionsSoAFileMayBeNamedLikeOne)
{
    // The first --json is the option and the second, after the double dash, is a file name. No
    // such file is there, hence exit status 1, and the path in the JSON shows how the argument was
    // taken.
    const CliResult result = RunInProcess({"info", "--json", "--", "--json"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(json::parse(result.out)["path"], "--json");
}

// A file whose image data ends early loads as before (status 0, the fill
// where the data ran out) and says so: a warning on stderr, a line in the
// text form and a field in the JSON, on the single-threaded and the banded
// paths alike; a whole file says nothing of the kind.
TEST(InfoEndedEarly, TheWarningAndTheFieldTellAFileCutShortOnEveryPath)
{
    const Bytes magick = ReadWholeFile(ORVANE_TEST_FIXTURES "/imagemagick_rgb_rle.psd");
    // An ASSERT, because taking the last ten bytes off a shorter buffer would move the iterator in
    // front of its beginning.
    ASSERT_GT(magick.size(), 100u);
    const Bytes magickCut(magick.begin(), magick.end() - 10);
    Bytes rgbCut = RgbFile();
    rgbCut.resize(rgbCut.size() - 2);
    // endedEarly and drawn are separate because a short file can go either way: the cut run-length
    // files are still drawn, while the short raw file is not.
    struct Case {
        const char* name;
        Bytes file;
        bool endedEarly;
        bool drawn;
    };
    const Case cases[] = {
        {"ImageMagick run-length, whole", magick, false, true},
        {"ImageMagick run-length, its last 10 bytes cut", magickCut, true, true},
        {"run-length, whole", RgbFile(), false, true},
        {"run-length, cut in its last row", rgbCut, true, true},
        {"raw, one byte short: nothing drawn", ShortRawFile(), true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFile input(test.file);
        // There are three outcomes: no text for a whole file, one warning where a picture was
        // drawn with fill, and another where nothing was drawn.
        const std::string warning =
            !test.endedEarly ? ""
            : test.drawn     ? "orvane-cli: warning: " + input.Path() +
                               ": the image data ended early; the rest of the picture is the fill\n"
                         : "orvane-cli: warning: " + input.Path() +
                               ": the file ended before its image data was complete\n";
#ifdef _WIN32
        const std::vector<std::string> threadCounts = {""};
#else
        // One thread and four threads, so that the single-threaded and the banded decoding have to
        // give the same report.
        const std::vector<std::string> threadCounts = {"1", "4"};
#endif
        for (const std::string& threads : threadCounts) {
            SCOPED_TRACE("ORVANE_THREADS=" + threads);
            for (const bool asJson : {true, false}) {
                std::vector<std::string> arguments = {"info", input.Path()};
                if (asJson) {
                    // Goes in right behind the command name, giving info, --json and the path.
                    arguments.insert(arguments.begin() + 1, "--json");
                }
#ifdef _WIN32
                const CliResult result = RunInProcess(arguments);
#else
                ProgramOptions options;
                options.arguments = arguments;
                // Set for the started program only, so the test process keeps its own environment
                // and the next round is not affected.
                options.environment = {{"ORVANE_THREADS", threads}};
                const ProgramResult result = RunProgram(options);
#endif
                // Data that ends early is a warning and not a failure, even when no picture was
                // drawn.
                EXPECT_EQ(result.exitStatus, 0);
                EXPECT_EQ(result.err, warning);
                if (asJson) {
                    const json line = json::parse(result.out);
                    EXPECT_EQ(line["status"], 0);
                    EXPECT_EQ(line["drawn"], test.drawn);
                    EXPECT_EQ(line["image_data_ended_early"], test.endedEarly);
                } else {
                    EXPECT_NE(result.out.find(test.drawn ? "Picture drawn = yes\n" : "Picture drawn = no\n"),
                              std::string::npos)
                        << result.out;
                    // Compares two truth values, so the test fails both when the line is missing
                    // for a cut file and when it appears for a whole one.
                    EXPECT_EQ(result.out.find("Image data = ended early") != std::string::npos,
                              test.endedEarly)
                        << result.out;
                }
            }
        }
    }
    // export writes the picture as drawn, fill and all, and warns the same.
    TempFile cut(magickCut);
    ScratchDirectory directory;
    const CliResult exported = RunInProcess({"export", cut.Path(), directory.PathOf("cut.bmp")});
    EXPECT_EQ(exported.exitStatus, 0);
    EXPECT_EQ(exported.err, "orvane-cli: warning: " + cut.Path() +
                                ": the image data ended early; the rest of the picture is the fill\n");
    CPsdImageLoader loader;
    ASSERT_EQ(loader.LoadFile(cut.Path().c_str()), PSD_OK);
    // The picture is also loaded directly in this process, and its bitmap must match the exported
    // BMP pixel for pixel, filled part included.
    EXPECT_EQ(DecodedByStb(directory.PathOf("cut.bmp")), psdtest::ReadPicture(loader.m_hBitmap));
}

TEST(InfoText, FailuresAreToldOnStandardErrorTooWithTheSystemsReason)
{
    TempFile zip(ZipFile());
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.PathOf("folder.psd"));
    // Three kinds of failure in one run: image data that is refused, a missing file and a folder.
    // The messages must follow the order of the arguments.
    const CliResult result =
        RunInProcess({"info", zip.Path(), directory.PathOf("missing.psd"), directory.PathOf("folder.psd")});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string open = "status -1 PSD_ERR_OPEN: " + std::string(StatusExplanation(PSD_ERR_OPEN));
    // The ZIP line ends with the explanation, since the file could be opened and there is no
    // system reason to add. The other two go on with why the open failed.
    EXPECT_EQ(result.err, "orvane-cli: " + zip.Path() +
                              ": status -10 PSD_ERR_ZIP: " + StatusExplanation(PSD_ERR_ZIP) + "\n" +
                              "orvane-cli: " + directory.PathOf("missing.psd") + ": " + open + ": " +
                              std::strerror(ENOENT) + "\n" + "orvane-cli: " + directory.PathOf("folder.psd") +
                              ": " + open + ": " + "Is a directory" + "\n");
}

// What the open found is told in its own words: a file another program holds
// for writing, and on POSIX a pipe and a device, which only standard input
// reads.
TEST(InfoText, FilesTheOpenRefusesAreToldWhy)
{
    // The content would give status -10 if it were read. The expected -1 shows that the refusal
    // comes at the open.
    TempFile held(ZipFile());
    // Has to stay alive while info runs, because the file counts as held only as long as this
    // object holds it.
    const psdtest::HeldForWriting writer(held.Path());
    ASSERT_TRUE(writer.Holding());
    const std::string open =
        ": status -1 PSD_ERR_OPEN: " + std::string(StatusExplanation(PSD_ERR_OPEN)) + ": ";
#ifdef _WIN32
    const CliResult result = RunInProcess({"info", held.Path()});
    EXPECT_EQ(result.err, "orvane-cli: " + held.Path() + open + "another program has it open for writing\n");
#else
    ScratchDirectory directory;
    const std::string fifo = directory.PathOf("pipe.psd");
    // Nobody opens the other end of this pipe, so an open that waited for a writer would hang the
    // test instead of reporting a reason.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const CliResult result = RunInProcess({"info", held.Path(), fifo, "/dev/null"});
    const std::string notRegular = "not a regular file (use - to read a pipe or device as standard input)\n";
    // The complete text is compared, so the three refusals must come in argument order, one line
    // for each file, with nothing in between.
    EXPECT_EQ(result.err, "orvane-cli: " + held.Path() + open +
                              "another program holds it locked for writing\n" + "orvane-cli: " + fifo + open +
                              notRegular + "orvane-cli: /dev/null" + open + notRegular);
#endif
    EXPECT_EQ(result.exitStatus, 1);
}
