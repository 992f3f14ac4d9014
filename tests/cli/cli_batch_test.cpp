// orvane-cli export -o DIR and thumbnail -o DIR: every input into DIR under
// its own name, the same files as the one-file commands write on any number
// of jobs, failures named and the others still converted, usage errors
// before anything is written, and a summary (or, with -q, failures only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"
#include "psd/file_sized_memory.h"
#include "tests/support/layer_builder.h"
#include "tests/support/picture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tools/cli.h"
#endif

using namespace clitest;
using psdtest::TempFile;

namespace {

// Input files under names of the test's own choosing, in a directory.
class InputFolder {
   public:
    std::string Add(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_directory.PathOf(name);
        WriteWholeFile(path, {bytes.begin(), bytes.end()});
        return path;
    }

   private:
    ScratchDirectory m_directory;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(Batch, ExportWritesEveryFileAsTheOneFileFormDoesAndNamesEachFailure)
{
    InputFolder inputs;
    const std::string rgb = inputs.Add("rgb.psd", RgbFile());
    const std::string grey = inputs.Add("grey.16bit.psd", Grey16File());
    const std::string indexed = inputs.Add("indexed", IndexedFile());
    const std::string zip = inputs.Add("zip.psd", ZipFile());
    const std::string notPsd = inputs.Add("not.psd", NotPsdFile());
    const std::string thin = inputs.Add("thin.psd", ThinFile(3000, 2));
    for (const char* format : {"png", "bmp"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> first;
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            ScratchDirectory out;
            const CliResult result = RunInProcess({"export", "-j", jobs, "-o", out.PathOf(""), "--format",
                                                   format, rgb, grey, zip, indexed, notPsd, thin});
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, "");
            const std::string ext = std::string(".") + format;
            EXPECT_EQ(out.Names(), (std::vector<std::string>{"grey.16bit" + ext, "indexed" + ext, "rgb" + ext,
                                                             "thin" + ext}));
            EXPECT_TRUE(Contains(result.err, zip + ": status")) << result.err;
            EXPECT_TRUE(Contains(result.err, notPsd + ": status")) << result.err;
            EXPECT_TRUE(Contains(result.err, "4 converted, 2 failed, ")) << result.err;
            EXPECT_FALSE(Contains(result.err, "\r")) << "progress on a stream that is no terminal";
            // Each file is the one `export FILE OUT` writes.
            for (const auto& [input, name] : {std::pair{rgb, "rgb"}, std::pair{grey, "grey.16bit"},
                                              std::pair{indexed, "indexed"}, std::pair{thin, "thin"}}) {
                ScratchDirectory single;
                ASSERT_EQ(RunInProcess({"export", input, single.PathOf(name + ext)}).exitStatus, 0);
                EXPECT_EQ(ReadWholeFile(out.PathOf(name + ext)), ReadWholeFile(single.PathOf(name + ext)))
                    << name;
            }
        }
    }
}

// Files that each fit in the memory budget but not all together are
// converted one after another instead of failing or waiting on each other.
TEST(Batch, FilesTooLargeToHoldTogetherTakeTurnsWithinTheMemoryBudget)
{
    InputFolder inputs;
    std::vector<std::string> args = {"export", "-q", "-j", "4"};
    ScratchDirectory out;
    args.push_back("-o");
    args.push_back(out.PathOf(""));
    for (int i = 0; i < 6; ++i) {
        args.push_back(inputs.Add("halves" + std::to_string(i) + ".psd", HalvesFile(300, 200)));
    }
    // Each file holds about 360 KB at its largest; two would pass 512 KiB.
    SetFileSizedBudgetBytes(512 * 1024);
    const CliResult result = RunInProcess(args);
    SetFileSizedBudgetBytes(0);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(out.Names().size(), 6u);
}

// A file that converts alone converts in any batch: the memory each file's
// load takes of the budget is reserved from its header (the samples, with
// the bitmap or the band buffers beside them), and a file whose load still
// runs out among the others (a picture composed from its layers, which the
// header does not tell) is converted again alone at the end.
TEST(Batch, AFileThatConvertsAloneConvertsInAnyBatch)
{
    // Fifty full-canvas layers of ZIP-compressed channels on a small canvas:
    // each channel's inflation is charged to the budget while the layers are
    // composed (64 KiB, 12.5 MiB in all), far beyond what the white
    // composite takes.
    std::vector<psdtest::Layer> zipLayers;
    for (int i = 0; i < 50; ++i) {
        const Bytes plane(64 * 48, static_cast<std::uint8_t>(i));
        psdtest::Layer layer = psdtest::PixelLayer(0, 0, 48, 64, {plane, plane, plane}, Bytes(64 * 48, 128));
        layer.compression = psdtest::ChannelCompression::kZip;
        zipLayers.push_back(layer);
    }
    const psdtest::PsdHeader canvas{3, 48, 64, 8, 3};
    const Bytes layered = psdtest::WithoutComposite(psdtest::PsdBuilder(canvas)
                                                        .LayerSection(psdtest::LayerSectionBody(zipLayers))
                                                        .RawImage(psdtest::PatternPlanes(3, 64, 48, 8))
                                                        .Build());
    struct Case {
        const char* what;
        Bytes file;
        int copies;
        std::uint64_t budget;
    };
    // The first two scaled down from sizes a batch failed at, budget with
    // pixels: 2000 x 2000 CMYK with alpha (32 MB of the budget each) six
    // times in 72 MB, at a sixteenth, and 4000 x 4000 in six channels (144 MB
    // each) ten times in 300 MB, at a sixty-fourth.
    const Case cases[] = {
        {"five channels", psdtest::PatternFile({5, 500, 500, 8, 4}, true), 6, 72u << 16},
        {"six channels", psdtest::PatternFile({6, 500, 500, 8, 4}, false), 10, 300u << 14},
        {"16-bit RGB with alpha", psdtest::PatternFile({4, 500, 500, 16, 3}, true), 6, 4u << 20},
        {"composed from its layers", layered, 6, 20u << 20},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        InputFolder inputs;
        const std::string alone = inputs.Add("alone.psd", test.file);
        ScratchDirectory single;
        SetFileSizedBudgetBytes(test.budget);
        const CliResult one = RunInProcess({"export", alone, single.PathOf("alone.png")});
        ASSERT_EQ(one.exitStatus, 0) << one.err;
        const CliResult report = RunInProcess({"info", "--json", alone});
        ASSERT_FALSE(Contains(report.out, "layer_problem")) << report.out;
        std::vector<std::string> copies;
        for (int i = 0; i < test.copies; ++i) {
            copies.push_back(inputs.Add("copy" + std::to_string(i) + ".psd", test.file));
        }
        for (const char* jobs : {"2", "3", "6"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            ScratchDirectory out;
            std::vector<std::string> arguments = {"export", "-q", "-j", jobs, "-o", out.PathOf("")};
            arguments.insert(arguments.end(), copies.begin(), copies.end());
            const CliResult batch = RunInProcess(arguments);
            EXPECT_EQ(batch.exitStatus, 0);
            EXPECT_EQ(batch.err, "");
            for (int i = 0; i < test.copies; ++i) {
                EXPECT_EQ(ReadWholeFile(out.PathOf("copy" + std::to_string(i) + ".png")),
                          ReadWholeFile(single.PathOf("alone.png")))
                    << i;
            }
        }
        SetFileSizedBudgetBytes(0);
    }
}

TEST(Batch, ThumbnailsAreTheOneFileFormsAndQuietLeavesOnlyFailures)
{
    InputFolder inputs;
    const std::string halves = inputs.Add("halves.psd", HalvesFile(300, 200));
    const std::string thin = inputs.Add("thin.psd", ThinFile(3000, 2));
    const std::string zip = inputs.Add("zip.psd", ZipFile());
    ScratchDirectory out;
    const CliResult result =
        RunInProcess({"thumbnail", "-q", "-o", out.PathOf(""), "-s", "64", halves, zip, thin});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(out.Names(), (std::vector<std::string>{"halves.png", "thin.png"}));
    // One line: the failure, no summary.
    EXPECT_TRUE(Contains(result.err, zip + ": status")) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(DecodedByStb(out.PathOf("halves.png")), ExpectedThumbnail(HalvesFile(300, 200), 64));
    EXPECT_EQ(DecodedByStb(out.PathOf("thin.png")), ExpectedThumbnail(ThinFile(3000, 2), 64));

    ScratchDirectory all;
    const CliResult good = RunInProcess({"thumbnail", "-o", all.PathOf(""), halves, thin});
    EXPECT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_TRUE(Contains(good.err, "2 converted, 0 failed, ")) << good.err;
    EXPECT_EQ(DecodedByStb(all.PathOf("halves.png")), ExpectedThumbnail(HalvesFile(300, 200), 256));
}

// An output that cannot be put in place (a directory stands under its name)
// fails alone; the other files are still converted, and nothing partial is
// left behind.
TEST(Batch, AnOutputThatCannotBeWrittenFailsAloneAndLeavesNothingPartial)
{
    InputFolder inputs;
    const std::string a = inputs.Add("a.psd", RgbFile());
    const std::string b = inputs.Add("b.psd", OddRgbFile(72));
    ScratchDirectory out;
    std::filesystem::create_directory(out.PathOf("a.png"));
    const CliResult result = RunInProcess({"export", "-o", out.PathOf(""), a, b});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Contains(result.err, out.PathOf("a.png") + ": Is a directory; nothing written"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "1 converted, 1 failed, ")) << result.err;
    EXPECT_EQ(out.Names(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_TRUE(std::filesystem::is_directory(out.PathOf("a.png")));
}

TEST(Batch, UsageErrorsGiveTwoAndWriteNothing)
{
    InputFolder inputs;
    const std::string a = inputs.Add("a.psd", RgbFile());
    ScratchDirectory other;
    const std::string sameName = other.PathOf("a.psd");
    WriteWholeFile(sameName, ReadWholeFile(a));
    ScratchDirectory out;
    const std::string dir = out.PathOf("");
    const std::string notDirectory = other.PathOf("a.psd");
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{"export", "-o", dir, a, sameName}, "would both write"},
        {{"export", "-o", dir, "--format", "gif", a}, "--format takes png or bmp"},
        {{"export", "-o", dir, "-j", "0", a}, "-j takes a whole number"},
        {{"export", "-o", dir, "-x", a}, "unknown option -x"},
        {{"export", "-o", dir}, "-o DIR needs at least one FILE"},
        {{"export", a, "-o"}, "-o needs a DIR"},
        {{"export", "-o", dir, "-j", "65", a}, "-j takes a whole number from 1 to 64"},
        {{"export", "-q", a, out.PathOf("a.png")}, "-q goes with -o DIR"},
        {{"export", "-n", a, out.PathOf("a.png")}, "-n/--no-clobber goes with -o DIR"},
        {{"thumbnail", "--recursive", a, out.PathOf("a.png")}, "-r/--recursive goes with -o DIR"},
        {{"export", "-o", dir, a, "-"}, "standard input (-) has no name"},
        {{"export", "-o", notDirectory, a}, "is not a directory"},
        {{"export", "-o", dir, "-s", "64", a}, "unknown option -s"},
        {{"thumbnail", "-o", dir, "-s", "0", a}, "SIZE must be a whole number"},
    };
    for (const Case& test : cases) {
        std::string line;
        for (const std::string& argument : test.arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        const CliResult result = RunInProcess(test.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_TRUE(Contains(result.err, test.reason)) << result.err;
        EXPECT_EQ(out.Count(), 0u);
    }
}

// Two inputs whose outputs have different names but reach one file are
// refused as a usage error before anything is written, as two of the same
// name are: off Windows, through a symbolic link already in the output
// folder, which the output follows. Where the outputs do not meet (a hard
// link, whose name the output replaces; a link to a file no input writes;
// on Windows any symbolic link, which the output replaces), every picture
// arrives where its own name leads.
TEST(Batch, OutputsThatReachOneFileAreRefusedBeforeAnythingIsWritten)
{
    InputFolder inputs;
    const std::string a = inputs.Add("a.psd", RgbFile());
    const std::string b = inputs.Add("b.psd", OddRgbFile(72));
    ScratchDirectory single;
    ASSERT_EQ(RunInProcess({"export", a, single.PathOf("a.png")}).exitStatus, 0);
    ASSERT_EQ(RunInProcess({"export", b, single.PathOf("b.png")}).exitStatus, 0);
    const std::vector<unsigned char> before = {'o', 'l', 'd'};
    namespace fs = std::filesystem;
#ifdef _WIN32
    constexpr bool kLinksFollowed = false;
#else
    constexpr bool kLinksFollowed = true;
#endif
    struct Case {
        const char* what;
        bool bExists;  // b.png is there before the run
        bool hardLink;
        const char* target;  // what a.png links to
        bool refused;
    };
    const Case cases[] = {
        {"symbolic link to the other's new output", false, false, "b.png", kLinksFollowed},
        {"symbolic link to the other's output already there", true, false, "b.png", kLinksFollowed},
        {"symbolic link through the folder's own name", false, false, "../out/b.png", kLinksFollowed},
        {"symbolic link to a file no input writes", false, false, "c.png", false},
        {"hard link to the other's output", true, true, "b.png", !kLinksFollowed},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ScratchDirectory scratch;
        const std::string out = scratch.PathOf("out");
        fs::create_directory(out);
        const fs::path bPng = fs::path(out) / "b.png";
        const fs::path aPng = fs::path(out) / "a.png";
        if (test.bExists) {
            WriteWholeFile(bPng.string(), before);
        }
        bool made = false;
        if (test.hardLink) {
            std::error_code failure;
            fs::create_hard_link(bPng, aPng, failure);
            made = !failure;
        } else {
#ifdef _WIN32
            // mingw-w64's C++ runtime makes no symbolic links; the system does.
            made = CreateSymbolicLinkA(aPng.string().c_str(),
                                       fs::path(test.target).make_preferred().string().c_str(),
                                       SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
            std::error_code failure;
            fs::create_symlink(test.target, aPng, failure);
            made = !failure;
#endif
        }
        ASSERT_TRUE(made) << "the link could not be made";
        const CliResult result = RunInProcess({"export", "-o", out, a, b});
        if (test.refused) {
            EXPECT_EQ(result.exitStatus, 2);
            EXPECT_TRUE(Contains(result.err, a + " and " + b + " would both write one file")) << result.err;
            EXPECT_EQ(fs::exists(bPng), test.bExists);
            if (test.bExists) {
                EXPECT_EQ(ReadWholeFile(bPng.string()), before);
            }
        } else {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(ReadWholeFile(aPng.string()), ReadWholeFile(single.PathOf("a.png")));
            EXPECT_EQ(ReadWholeFile(bPng.string()), ReadWholeFile(single.PathOf("b.png")));
        }
    }
}

#ifndef _WIN32
// A pipe among the files is refused with the others' failures, not waited
// on for a writer that never comes.
TEST(Batch, APipeAmongTheFilesIsRefusedNotWaitedOn)
{
    InputFolder inputs;
    ScratchDirectory out;
    const std::string good = inputs.Add("good.psd", ThinFile(20, 10));
    const std::string pipe = inputs.Add("pipe.psd", Bytes());
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const CliResult result = RunInProcess({"export", "-q", "-o", out.PathOf(""), pipe, good});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Contains(result.err, pipe + ": status -1 PSD_ERR_OPEN: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "not a regular file (use - to read a pipe or device as standard input)"))
        << result.err;
    EXPECT_EQ(out.Names(), std::vector<std::string>{"good.png"});
}

// On a terminal: one line redrawn in place with the count, the current file
// and the times, cleared before the summary.
TEST(Batch, ProgressIsOneUpdatingLineOnATerminal)
{
    InputFolder inputs;
    std::vector<std::string> arguments = {"export", "-j", "2", "-o"};
    ScratchDirectory out;
    arguments.push_back(out.PathOf(""));
    for (int i = 0; i < 6; ++i) {
        arguments.push_back(inputs.Add("f" + std::to_string(i) + ".psd", ThinFile(2000, 40)));
    }
    int terminal = -1;
    int program = -1;
    ASSERT_EQ(openpty(&terminal, &program, nullptr, nullptr, nullptr), 0);
    std::string shown;
    std::thread reader([&] {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(terminal, chunk, sizeof chunk)) > 0) {
            shown.append(chunk, static_cast<std::size_t>(got));
        }
    });
    std::FILE* err = fdopen(program, "w");
    ASSERT_NE(err, nullptr);
    std::vector<const char*> argv = {"orvane-cli"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::FILE* devNull = std::fopen("/dev/null", "w");
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), devNull, err);
    std::fclose(devNull);
    std::fclose(err);  // the reader then meets the end
    reader.join();
    close(terminal);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Contains(shown, "\rorvane-cli: 6/6 ")) << shown;
    EXPECT_TRUE(Contains(shown, " elapsed, ")) << shown;
    EXPECT_TRUE(Contains(shown, " left")) << shown;
    EXPECT_TRUE(Contains(shown, "f5.psd") || Contains(shown, "f4.psd")) << shown;
    // The summary stands alone on its line, after the progress was cleared.
    const std::size_t summary = shown.rfind("orvane-cli: 6 converted, 0 failed, ");
    ASSERT_NE(summary, std::string::npos) << shown;
    EXPECT_EQ(shown[summary - 1], '\r');
    EXPECT_FALSE(Contains(shown.substr(summary), "elapsed"));
}
#endif

namespace {

// Every file below `folder`, by its path relative to it with '/' between
// folders, sorted.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            names.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// -n leaves outputs that exist and reports their inputs as skipped; -r
// converts every .psd file of a folder tree (in any letter case, and
// nothing else), mirroring its folders under DIR, without entering folders
// reached through a symbolic link; outputs that would collide, within a
// tree or beside a file named alone, are refused before anything is
// written.
TEST(Batch, NoClobberAndRecursiveFolders)
{
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    const Bytes rgb = RgbFile();
    const Bytes grey = Grey16File();
    struct Case {
        const char* what;
        // Makes the inputs under `in` and whatever stands in `out` already;
        // gives the FILE operands.
        std::function<std::vector<std::string>(const std::string& in, const std::string& out)> make;
        std::vector<std::string> options;
        int exitStatus;
        std::vector<std::string> outputs;        // below DIR afterwards
        std::vector<std::string> said;           // parts of standard error
        std::vector<std::string> keptOld;        // outputs still holding the old bytes
        std::vector<std::string> sources;        // below `in`, for each output not kept: its input
    };
    const auto write = [](const std::string& path, const Bytes& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteWholeFile(path, {bytes.begin(), bytes.end()});
    };
    const Case cases[] = {
        {"-n keeps an output that exists",
         [&](const std::string& in, const std::string& out) {
             write(in + "/a.psd", rgb);
             write(in + "/b.psd", grey);
             WriteWholeFile(out + "/a.png", old);
             return std::vector<std::string>{in + "/a.psd", in + "/b.psd"};
         },
         {"-n"}, 0, {"a.png", "b.png"}, {"a.psd: skipped, ", "a.png exists", "1 converted, 1 skipped, 0 failed"},
         {"a.png"}, {"", "b.psd"}},
        {"without -n an output that exists is replaced",
         [&](const std::string& in, const std::string& out) {
             write(in + "/a.psd", rgb);
             WriteWholeFile(out + "/a.png", old);
             return std::vector<std::string>{in + "/a.psd"};
         },
         {}, 0, {"a.png"}, {"1 converted, 0 failed"}, {}, {"a.psd"}},
        {"-r mirrors a tree, .psd files alone",
         [&](const std::string& in, const std::string&) {
             write(in + "/tree/a.psd", rgb);
             write(in + "/tree/sub/B.PSD", grey);
             write(in + "/tree/sub/deeper/c.Psd", rgb);
             write(in + "/tree/sub/notes.txt", rgb);
             write(in + "/tree/sub/d.psd.bak", rgb);
             std::filesystem::create_directories(in + "/tree/empty");
             return std::vector<std::string>{in + "/tree/"};
         },
         {"-r"}, 0, {"a.png", "sub/B.png", "sub/deeper/c.png"}, {"3 converted, 0 failed"}, {},
         {"tree/a.psd", "tree/sub/B.PSD", "tree/sub/deeper/c.Psd"}},
        {"-r beside a file named alone, with -n inside the tree",
         [&](const std::string& in, const std::string& out) {
             write(in + "/tree/sub/x.psd", rgb);
             write(in + "/tree/sub/y.psd", grey);
             write(in + "/alone.psd", grey);
             std::filesystem::create_directories(out + "/sub");
             WriteWholeFile(out + "/sub/x.png", old);
             return std::vector<std::string>{in + "/tree", in + "/alone.psd"};
         },
         {"--recursive", "--no-clobber"}, 0, {"alone.png", "sub/x.png", "sub/y.png"},
         {"x.psd: skipped, ", "2 converted, 1 skipped, 0 failed"}, {"sub/x.png"},
         {"alone.psd", "", "tree/sub/y.psd"}},
        {"-r two trees that mirror to one output are refused",
         [&](const std::string& in, const std::string&) {
             write(in + "/first/sub/x.psd", rgb);
             write(in + "/first/y.psd", rgb);
             write(in + "/second/sub/x.PSD", grey);
             return std::vector<std::string>{in + "/first", in + "/second"};
         },
         {"-r"}, 2, {}, {"would both write"}, {}, {}},
        {"-r a tree's file and a file named alone collide",
         [&](const std::string& in, const std::string&) {
             write(in + "/tree/a.psd", rgb);
             write(in + "/other/a.psd", grey);
             return std::vector<std::string>{in + "/tree", in + "/other/a.psd"};
         },
         {"-r"}, 2, {}, {"would both write"}, {}, {}},
        {"without -r a folder is a file that fails",
         [&](const std::string& in, const std::string&) {
             write(in + "/tree/a.psd", rgb);
             return std::vector<std::string>{in + "/tree"};
         },
         {}, 1, {}, {"0 converted, 1 failed"}, {}, {}},
#ifndef _WIN32
        {"-r does not enter a symbolically linked folder but takes a linked file",
         [&](const std::string& in, const std::string&) {
             write(in + "/tree/real/x.psd", rgb);
             write(in + "/elsewhere/y.psd", grey);
             std::filesystem::create_directory_symlink(in + "/elsewhere", in + "/tree/linked");
             std::filesystem::create_directory_symlink(in + "/tree", in + "/tree/real/loop");
             std::filesystem::create_symlink(in + "/elsewhere/y.psd", in + "/tree/z.psd");
             return std::vector<std::string>{in + "/tree"};
         },
         {"-r"}, 0, {"real/x.png", "z.png"}, {"2 converted, 0 failed"}, {}, {"tree/real/x.psd", "tree/z.psd"}},
#endif
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        for (const char* kind : {"export", "thumbnail"}) {
            SCOPED_TRACE(kind);
            ScratchDirectory in;
            ScratchDirectory out;
            const std::string inDir = in.PathOf("").substr(0, in.PathOf("").size() - 1);
            const std::string outDir = out.PathOf("");
            const std::vector<std::string> files = test.make(inDir, outDir.substr(0, outDir.size() - 1));
            std::vector<std::string> arguments = {kind, "-o", outDir};
            arguments.insert(arguments.end(), test.options.begin(), test.options.end());
            arguments.insert(arguments.end(), files.begin(), files.end());
            const CliResult result = RunInProcess(arguments);
            EXPECT_EQ(result.exitStatus, test.exitStatus) << result.err;
            for (const std::string& part : test.said) {
                EXPECT_TRUE(Contains(result.err, part)) << result.err;
            }
            for (const std::string& kept : test.keptOld) {
                EXPECT_EQ(ReadWholeFile(out.PathOf(kept)), old) << kept;
            }
            EXPECT_EQ(FilesBelow(outDir), test.outputs);
            // Each output converted is what the one-file form writes for its input.
            for (std::size_t i = 0; i < test.sources.size() && i < test.outputs.size(); ++i) {
                if (test.sources[i].empty()) {
                    continue;
                }
                SCOPED_TRACE(test.outputs[i]);
                ScratchDirectory single;
                ASSERT_EQ(RunInProcess({kind, in.PathOf(test.sources[i]), single.PathOf("one.png")}).exitStatus, 0);
                EXPECT_EQ(ReadWholeFile(out.PathOf(test.outputs[i])), ReadWholeFile(single.PathOf("one.png")));
            }
        }
    }
}
