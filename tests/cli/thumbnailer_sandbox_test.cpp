// The installed thumbnailer entry, used as a file manager uses it: installed
// into a prefix of its own (whose name needs every kind of Exec quoting), its
// Exec line read, split and filled in, and run under bubblewrap with GNOME's
// thumbnail-sandbox arguments (plus the prefix, read-only): no home, no
// display, only /usr, the input at a fixed name and the output folder as /tmp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/desktop_entry.h"

extern char** environ;

using namespace clitest;
using psdtest::Picture;
using psdtest::TempFile;

namespace {

struct ProgramRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs a program with exactly these arguments and environment (no shell),
// its two streams captured through files in `captureDir`.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const std::string& captureDir)
{
    const std::string outPath = captureDir + "/stdout.txt";
    const std::string errPath = captureDir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.err = "cannot start " + arguments[0] + ": " + std::strerror(spawned);
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}

// The environment of the thumbnailer: no home, no display; the sanitizers'
// options of a sanitizer build pass through.
std::vector<std::string> SandboxEnvironment()
{
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/nonexistent-home"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

// GNOME's thumbnail sandbox: gnome-desktop's bubblewrap arguments for a
// thumbnailer, input and output already in place.
std::vector<std::string> GnomeSandbox(const std::string& outputDir, const std::string& input)
{
    // clang-format off
    return {ORVANE_BWRAP,
            "--ro-bind", "/usr", "/usr",
            "--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache",
            "--symlink", "usr/bin", "/bin",
            "--symlink", "usr/lib", "/lib",
            "--symlink", "usr/lib64", "/lib64",
            "--symlink", "usr/sbin", "/sbin",
            "--proc", "/proc",
            "--dev", "/dev",
            "--chdir", "/",
            "--setenv", "GIO_USE_VFS", "local",
            "--unshare-all",
            "--die-with-parent",
            "--bind", outputDir, "/tmp",
            "--ro-bind", input, "/tmp/gnome-desktop-file-to-thumbnail.psd"};
    // clang-format on
}

constexpr const char* kSandboxInput = "/tmp/gnome-desktop-file-to-thumbnail.psd";
constexpr const char* kSandboxOutput = "/tmp/gnome-desktop-thumbnailer.png";

class InstalledThumbnailer : public ::testing::Test {
   protected:
    // One install per test process (ctest runs each test in its own), into
    // a prefix outside /tmp, which the sandbox replaces.
    static void SetUpTestSuite()
    {
        s_root = std::filesystem::path(ORVANE_SANDBOX_WORK_DIR) / ("install-" + std::to_string(getpid()));
        // CMake itself cannot install below a backslash; the entry's own
        // quoting of one is tested below without installing.
        s_prefix = (s_root / "pre fix \"q\" $X `y` 100% it's (a|b) ~;&*?#<>").string();
        std::filesystem::remove_all(s_root);
        std::filesystem::create_directories(s_root);
        const ProgramRun install =
            RunProgram({ORVANE_CMAKE_COMMAND, "--install", ORVANE_BUILD_DIR, "--prefix", s_prefix},
                       {"PATH=/usr/bin:/bin"}, s_root.string());
        s_installed = install.exitStatus == 0;
        s_installLog = install.out + install.err;
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(s_root, ignored);
    }

    void SetUp() override { ASSERT_TRUE(s_installed) << "cmake --install failed:\n" << s_installLog; }

    static std::string Program() { return s_prefix + "/bin/orvane-cli"; }
    static std::string EntryPath() { return s_prefix + "/share/thumbnailers/orvane.thumbnailer"; }

    // The entry's Exec line as the file manager runs it for one thumbnail.
    static std::vector<std::string> ExecArguments(const FieldCodes& codes)
    {
        const DesktopEntry entry = ReadDesktopEntry(EntryPath());
        std::vector<std::string> arguments;
        const auto group = entry.find("Thumbnailer Entry");
        if (group == entry.end() || group->second.count("Exec") == 0 ||
            !SplitExec(group->second.at("Exec"), arguments)) {
            ADD_FAILURE() << EntryPath() << " has no usable Exec line";
            return {};
        }
        for (std::string& argument : arguments) {
            argument = ExpandFieldCodes(argument, codes);
        }
        return arguments;
    }

    static std::filesystem::path s_root;
    static std::string s_prefix;
    static bool s_installed;
    static std::string s_installLog;
};

std::filesystem::path InstalledThumbnailer::s_root;
std::string InstalledThumbnailer::s_prefix;
bool InstalledThumbnailer::s_installed = false;
std::string InstalledThumbnailer::s_installLog;

}  // namespace

// The entry written for prefixes with every character the Exec quoting
// treats specially reads back as the same program path.
TEST(ThumbnailerEntry, EveryPrefixReadsBackFromTheExecLine)
{
    const std::string prefixes[] = {
        "/usr",
        "/opt/with space",
        "/a\\b",
        "/back\\slash\\",
        "/q\"uote\"",
        "/d$ollar",
        "/b`tick`",
        "/per%cent%%",
        "/per%s%i",
        "/it's",
        "/semi;colon&and|pipe<>~*?#()",
        "/=[x]",
        "/caf\xc3\xa9",
    };
    for (const std::string& prefix : prefixes) {
        SCOPED_TRACE(prefix);
        ScratchDirectory directory;
        const ProgramRun write =
            RunProgram({ORVANE_CMAKE_COMMAND, "-DPREFIX=" + prefix, "-DDATADIR=" + directory.PathOf("share"),
                        "-P", ORVANE_WRITE_ENTRY_SCRIPT},
                       {"PATH=/usr/bin:/bin"}, directory.PathOf(""));
        ASSERT_EQ(write.exitStatus, 0) << write.out << write.err;
        const std::string path = directory.PathOf("share/thumbnailers/orvane.thumbnailer");
        const DesktopEntry entry = ReadDesktopEntry(path);
        ASSERT_EQ(entry.count("Thumbnailer Entry"), 1u) << ReadText(path);
        EXPECT_EQ(entry.at("Thumbnailer Entry").at("TryExec"), prefix + "/bin/orvane-cli") << ReadText(path);
        std::vector<std::string> arguments;
        ASSERT_TRUE(SplitExec(entry.at("Thumbnailer Entry").at("Exec"), arguments)) << ReadText(path);
        for (std::string& argument : arguments) {
            argument = ExpandFieldCodes(argument, {"64", "/i.psd", "file:///i.psd", "/o.png"});
        }
        EXPECT_EQ(arguments, (std::vector<std::string>{prefix + "/bin/orvane-cli", "thumbnail", "--format",
                                                       "png", "-s", "64", "/i.psd", "/o.png"}))
            << ReadText(path);
    }
    // A control character cannot stand in an entry: refused, with a reason.
    for (const std::string prefix : {"/new\nline", "/tab\there"}) {
        ScratchDirectory directory;
        const ProgramRun write =
            RunProgram({ORVANE_CMAKE_COMMAND, "-DPREFIX=" + prefix, "-DDATADIR=" + directory.PathOf("share"),
                        "-P", ORVANE_WRITE_ENTRY_SCRIPT},
                       {"PATH=/usr/bin:/bin"}, directory.PathOf(""));
        EXPECT_NE(write.exitStatus, 0);
        EXPECT_NE(write.err.find("control character"), std::string::npos) << write.err;
        EXPECT_FALSE(std::filesystem::exists(directory.PathOf("share/thumbnailers/orvane.thumbnailer")));
    }
}

TEST_F(InstalledThumbnailer, TheEntryNamesTheInstalledProgramAndTheMimeType)
{
    const DesktopEntry entry = ReadDesktopEntry(EntryPath());
    ASSERT_EQ(entry.count("Thumbnailer Entry"), 1u) << EntryPath();
    const auto& keys = entry.at("Thumbnailer Entry");
    EXPECT_EQ(keys.at("TryExec"), Program());
    EXPECT_EQ(keys.at("MimeType"), "image/vnd.adobe.photoshop;");
    EXPECT_EQ(access(Program().c_str(), X_OK), 0) << Program();
    const std::vector<std::string> arguments =
        ExecArguments({"256", "/in dir/a.psd", "file:///in%20dir/a.psd", "/o.png"});
    EXPECT_EQ(arguments, (std::vector<std::string>{Program(), "thumbnail", "--format", "png", "-s", "256",
                                                   "/in dir/a.psd", "/o.png"}));
}

// GNOME's sandbox shows the program /usr and nothing else of the system:
// every library it loads must come from there (/lib and /lib64 are links
// into /usr in the sandbox, as on the merged system).
TEST_F(InstalledThumbnailer, TheProgramNeedsNoLibraryOutsideUsr)
{
    ScratchDirectory capture;
    const ProgramRun ldd =
        RunProgram({"/usr/bin/ldd", Program()}, {"PATH=/usr/bin:/bin"}, capture.PathOf(""));
    ASSERT_EQ(ldd.exitStatus, 0) << ldd.err;
    std::istringstream lines(ldd.out);
    std::string line;
    int libraries = 0;
    while (std::getline(lines, line)) {
        const std::size_t arrow = line.find("=> ");
        std::string path =
            arrow == std::string::npos ? line.substr(line.find_first_not_of(" \t")) : line.substr(arrow + 3);
        path = path.substr(0, path.find(' '));
        if (path.empty() || path[0] != '/') {
            continue;  // the vDSO
        }
        ++libraries;
        EXPECT_TRUE(path.rfind("/usr/", 0) == 0 || path.rfind("/lib/", 0) == 0 ||
                    path.rfind("/lib64/", 0) == 0)
            << line;
    }
    EXPECT_GE(libraries, 2) << ldd.out;  // the C library and the loader at least
}

TEST_F(InstalledThumbnailer, DrawsInGnomesSandboxAndFailsThereWithNothingWritten)
{
    struct Case {
        const char* name;
        Bytes file;
        const char* size;   // what the file manager asks for
        int width, height;  // 0: the load must fail
        const char* reason;
    };
    const Case cases[] = {
        {"halves 300 x 200, normal", HalvesFile(300, 200), "128", 128, 85, nullptr},
        {"halves 300 x 200, large", HalvesFile(300, 200), "256", 256, 171, nullptr},
        {"rgb 5 x 3, x-large: never enlarged", RgbFile(), "512", 5, 3, nullptr},
        {"grey 16-bit", Grey16File(), "256", 3, 2, nullptr},
        {"cmyk 16-bit", Cmyk16File(), "1024", 4, 4, nullptr},
        {"thin 4000 x 10", ThinFile(4000, 10), "256", 256, 1, nullptr},
        {"zip", ZipFile(), "256", 0, 0, "status -10 PSD_ERR_ZIP"},
        {"not a psd", NotPsdFile(), "256", 0, 0, "status -2 PSD_ERR_HEADER"},
        {"empty", Bytes{}, "256", 0, 0, "status -2 PSD_ERR_HEADER"},
        {"undrawn: PSD_OK, raw data short", ShortRawFile(), "256", 0, 0, "no picture was drawn"},
    };
    // The mount points that bubblewrap makes in the output folder, which is
    // the sandbox's /tmp: the input's, and the first folder of this test's
    // own prefix when the build tree lies under /tmp (GNOME binds /usr only).
    std::vector<std::string> mountPoints = {std::filesystem::path(kSandboxInput).filename().string()};
    const std::filesystem::path prefixBelowTmp = std::filesystem::path(s_prefix).lexically_relative("/tmp");
    if (!prefixBelowTmp.empty() && *prefixBelowTmp.begin() != "..") {
        mountPoints.push_back(prefixBelowTmp.begin()->string());
    }
    const std::string output = std::filesystem::path(kSandboxOutput).filename().string();
    const auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> withOutput = mountPoints;
    withOutput.push_back(output);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFile input(test.file);
        ScratchDirectory outputDir;
        ScratchDirectory capture;
        std::vector<std::string> command = GnomeSandbox(outputDir.PathOf(""), input.Path());
        command.insert(command.end(), {"--ro-bind", s_prefix, s_prefix});
        const std::vector<std::string> exec =
            ExecArguments({test.size, kSandboxInput, std::string("file://") + kSandboxInput, kSandboxOutput});
        ASSERT_FALSE(exec.empty());
        command.insert(command.end(), exec.begin(), exec.end());
        const ProgramRun run = RunProgram(command, SandboxEnvironment(), capture.PathOf(""));
        if (test.width > 0) {
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(outputDir.Names(), sorted(withOutput));
            const Picture written = DecodedByStb(outputDir.PathOf(output));
            EXPECT_EQ(written.width, test.width);
            EXPECT_EQ(written.height, test.height);
            EXPECT_EQ(written, ExpectedThumbnail(test.file, std::stoi(test.size)));
        } else {
            // The status line proves that the program itself ran and failed,
            // not bubblewrap.
            EXPECT_EQ(run.exitStatus, 1) << run.err;
            EXPECT_EQ(run.err.rfind(std::string("orvane-cli: ") + kSandboxInput + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(test.reason), std::string::npos) << run.err;
            EXPECT_EQ(outputDir.Names(), sorted(mountPoints));
        }
        EXPECT_EQ(run.out, "");
    }
    // The drawn halves keep their colours in the sandbox's file too.
    TempFile input(HalvesFile(300, 200));
    ScratchDirectory outputDir;
    ScratchDirectory capture;
    std::vector<std::string> command = GnomeSandbox(outputDir.PathOf(""), input.Path());
    command.insert(command.end(), {"--ro-bind", s_prefix, s_prefix});
    const std::vector<std::string> exec =
        ExecArguments({"128", kSandboxInput, std::string("file://") + kSandboxInput, kSandboxOutput});
    command.insert(command.end(), exec.begin(), exec.end());
    ASSERT_EQ(RunProgram(command, SandboxEnvironment(), capture.PathOf("")).exitStatus, 0);
    const Picture halves = DecodedByStb(outputDir.PathOf(output));
    ASSERT_EQ(halves.width, 128);
    EXPECT_EQ(halves.At(10, 40), RGB(255, 0, 0));
    EXPECT_EQ(halves.At(63, 84), RGB(255, 0, 0));
    EXPECT_EQ(halves.At(64, 0), RGB(0, 0, 255));
    EXPECT_EQ(halves.At(127, 84), RGB(0, 0, 255));
}
