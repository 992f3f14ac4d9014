// Where export and thumbnail put their output, against a real file system in
// a scratch folder: one row a case, each run by the program itself, as root
// and as an unprivileged user where the answers differ. No case loses or
// replaces anything that the output did not point at, no temporary file
// stays, and every failure names the user's path and the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/cli_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/cli/program_run.h"
#endif

using namespace clitest;
using psdtest::Picture;

namespace {

// Runs the program against many kinds of output and checks its exit status, stderr and what is
// left on disk. On POSIX, RunOutputCase takes a table row, builds a Scene, lets the row prepare it
// and name the output, runs the program, compares the result and calls the row's own check. The
// scratch folder must belong to the running user before the program starts. Further tests
// interrupt a long export, repeat the portable cases in-process and compare standard input with a
// named file. Outputs that exist beforehand hold kOld, so finding it again shows they were not
// touched.
const std::vector<unsigned char> kOld = {'o', 'l', 'd'};

// Looks at the eight-byte PNG signature alone and does not decode the picture. The size test comes
// first so that memcmp never reads past a short or empty buffer, and it asks for at least one byte
// after the signature.
bool IsPng(const std::vector<unsigned char>& bytes)
{
    return bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

// A BMP starts with a 14-byte file header and a 40-byte info header, so more than 54 bytes means
// that something follows the headers.
bool IsBmp(const std::vector<unsigned char>& bytes)
{
    return bytes.size() > 54 && bytes[0] == 'B' && bytes[1] == 'M';
}

// Copies by iterator rather than through a C string, so zero bytes inside captured image data are
// kept.
std::vector<unsigned char> BytesOf(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Every name under `folder`, folders within included, that holds ".partial-".
std::vector<std::string> PartialFiles(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code ignored;
    // The error_code overloads turn a failure into the end iterator instead of an exception. The
    // interruption test needs this, because it walks the folder while the program adds and renames
    // files. It also means that a folder that cannot be read gives an empty list, the same as a
    // folder without temporary files.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Compares the last path component only, so a folder name higher up in the path cannot
        // cause a match.
        if (it->path().filename().string().find(".partial-") != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

}  // namespace

#ifndef _WIN32

namespace {

// One run's world: the scratch folder, the input in it, and who runs.
struct Scene {
    ScratchDirectory directory;
    std::string input;
    bool unprivileged = false;
    // RunOutputCase sets the two ids before the row's make function runs, since Make and Own hand
    // files to them.
    uid_t owner = 0;  // of what the row makes: the user who runs
    gid_t group = 0;
    // Must be joined before the Scene is destroyed, because destroying a joinable std::thread
    // terminates the process. The FIFO row joins it in its check, and RunOutputCase joins it
    // afterwards if it is still joinable.
    std::thread reader;  // a FIFO's reader, for the FIFO row
    // Filled by the reader thread without a lock, so it may be read only after that thread has
    // been joined.
    std::vector<unsigned char> readBytes;

    std::string At(const std::string& name) const { return directory.PathOf(name); }

    // A file of the runner's own, with these bytes and permission bits.
    void Make(const std::string& name, const std::vector<unsigned char>& bytes, mode_t mode) const
    {
        // The file is first created as the tests' own user under the current umask. Own then sets
        // the exact owner and mode, since chmod is not subject to the umask.
        WriteWholeFile(At(name), bytes);
        Own(name, mode);
    }
    // Gives a file, folder or link in the scene to the user who runs the program. A failed ASSERT
    // here leaves only this function, so the row carries on with the failure recorded.
    void Own(const std::string& name, mode_t mode) const
    {
        // lchown changes the link itself. chown would follow it, and would fail for the row whose
        // link points at a file that does not exist yet.
        ASSERT_EQ(lchown(At(name).c_str(), owner, group), 0) << name;
        // chmod follows links and would change the target's mode, so links are left out and the
        // mode passed for them has no effect. The rows pass 0 there.
        if (!std::filesystem::is_symlink(At(name))) {
            ASSERT_EQ(chmod(At(name).c_str(), mode), 0) << name;
        }
    }
};

// RunOutputCase puts the output path in for the placeholder and compares the whole of stderr, so
// an additional warning also fails the row.
struct Expected {
    int exitStatus;
    std::string message;  // on stderr, "{out}" standing for OUT; empty: stderr is empty
};

// The rows fill these members by position. The two flags at the end may be left out, but a row
// that sets the last one has to write the one before it as well.
struct OutputCase {
    const char* name;
    std::vector<std::string> command;         // before FILE OUT
    // Runs before the program does, and its result becomes the last argument. An empty string
    // means the scene cannot be built by this user, and the row is skipped.
    std::function<std::string(Scene&)> make;  // sets the scene, gives OUT
    Expected asRoot;
    Expected asUser;
    // May be null where the exit status and the message already say everything, as in the
    // /dev/full rows.
    std::function<void(Scene&, const ProgramResult&)> check;  // what holds afterwards
    // RunOutputCase then feeds the picture to standard input and adds no input path, so the row's
    // command must hold the - itself.
    bool readsStandardInput = false;
    bool outputToTerminal = false;
};

// stat follows links, so this is the mode of the target. The mask drops the file type and keeps
// the permission, set-id and sticky bits: 0100640 for a regular file becomes 0640. If stat fails,
// the failure is recorded and the result is 0.
mode_t Mode(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Follows links as Mode does. After a failed stat it returns 0, which is also root's id, so the
// recorded expectation is what tells the two apart.
uid_t Owner(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_uid;
}

mode_t NewFileMode()
{
    // umask can be read only by setting it, so a mask is put in and the old one restored at once.
    // With a mask of 022 the result is 0666 & ~022 = 0644. The mask belongs to the whole process,
    // so a file made by another thread between the two calls would get the temporary one.
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

// The search resumes after the inserted text, so a replacement that contains the word is not
// replaced again. The word must not be empty: it would be found at every position and the loop
// would not end.
std::string Replace(std::string text, const std::string& word, const std::string& by)
{
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size())) {
        text.replace(at, word.size(), by);
    }
    return text;
}

const std::vector<OutputCase>& OutputCases()
{
    // Built once and shared by the root and the unprivileged test. The rows keep nothing between
    // runs; what a run creates goes into the Scene passed to it.
    static const std::vector<OutputCase> cases = {
        {"a new file gets a new file's permissions",
         {"export"},
         [](Scene& s) { return s.At("new.png"); },
         {0, ""},
         {0, ""},
         [](Scene& s, const ProgramResult&) {
             EXPECT_TRUE(IsPng(ReadWholeFile(s.At("new.png"))));
             EXPECT_EQ(Mode(s.At("new.png")), NewFileMode());
         }},
        {"a symlink: its target is replaced, keeping its mode, and the link stays",
         {"export"},
         [](Scene& s) {
             // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a
             // replacement that lost the old mode would show.
             s.Make("target.png", kOld, 0640);
             // The link text is relative, so it is resolved from the folder that holds the link
             // and not from the program's working directory.
             std::filesystem::create_symlink("target.png", s.At("link.png"));
             s.Own("link.png", 0);
             return s.At("link.png");
         },
         {0, ""},
         {0, ""},
         [](Scene& s, const ProgramResult&) {
             // An ASSERT, because read_symlink on the next line throws when the path is no longer
             // a link.
             ASSERT_TRUE(std::filesystem::is_symlink(s.At("link.png")));
             EXPECT_EQ(std::filesystem::read_symlink(s.At("link.png")), "target.png");
             EXPECT_TRUE(IsPng(ReadWholeFile(s.At("target.png"))));
             EXPECT_EQ(Mode(s.At("target.png")), 0640u);
         }},
        {"a symlink to a file not yet made: made there",
         {"thumbnail", "-s", "2"},
         [](Scene& s) {
             std::filesystem::create_symlink("made.png", s.At("link.png"));
             s.Own("link.png", 0);
             return s.At("link.png");
         },
         {0, ""},
         {0, ""},
         [](Scene& s, const ProgramResult&) {
             EXPECT_TRUE(std::filesystem::is_symlink(s.At("link.png")));
             // The input is 5 x 3, so with -s 2 the longer side, its width, comes down to 2.
             EXPECT_EQ(DecodedByStb(s.At("made.png")).width, 2);
         }},
        {"a chain of relative links into a folder: the last target, from its own folder",
         {"export"},
         [](Scene& s) {
             std::filesystem::create_directory(s.At("sub"));
             s.Own("sub", 0755);
             s.Make("sub/real.bmp", kOld, 0644);
             // This text counts from sub, where the link lies. Resolved from the folder of
             // outer.bmp instead, it would name a real.bmp beside outer.bmp, which does not exist,
             // and the old file would stay unchanged.
             std::filesystem::create_symlink("real.bmp", s.At("sub/inner.bmp"));
             std::filesystem::create_symlink("sub/inner.bmp", s.At("outer.bmp"));
             s.Own("sub/inner.bmp", 0);
             s.Own("outer.bmp", 0);
             return s.At("outer.bmp");
         },
         {0, ""},
         {0, ""},
         [](Scene& s, const ProgramResult&) {
             EXPECT_TRUE(IsBmp(ReadWholeFile(s.At("sub/real.bmp"))));
             EXPECT_TRUE(std::filesystem::is_symlink(s.At("outer.bmp")));
             EXPECT_TRUE(std::filesystem::is_symlink(s.At("sub/inner.bmp")));
         }},
        {"a link another user planted in a sticky folder is not followed",
         {"export"},
         [](Scene& s) {
             if (geteuid() != 0) {
                 return std::string();  // only root gives a link to someone else
             }
             std::filesystem::create_directory(s.At("shared"));
             s.Own("shared", 01777);
             // Anyone may write to the victim, so its own permission bits would not stop the
             // export. The refusal has to come from the link.
             s.Make("victim.png", kOld, 0666);
             std::filesystem::create_symlink(s.At("victim.png"), s.At("shared/planted.png"));
             // The link's owner must differ from the user who runs, who also owns the sticky
             // folder. A link that belonged to either of them would be an ordinary one to follow.
             const uid_t other = s.owner == 0 ? 65534 : 0;
             EXPECT_EQ(lchown(s.At("shared/planted.png").c_str(), other, other), 0);
             return s.At("shared/planted.png");
         },
         {1, "orvane-cli: {out}: Permission denied; nothing written\n"},
         {1, "orvane-cli: {out}: Permission denied; nothing written\n"},
         [](Scene& s, const ProgramResult&) {
             EXPECT_EQ(ReadWholeFile(s.At("victim.png")), kOld);
             EXPECT_TRUE(std::filesystem::is_symlink(s.At("shared/planted.png")));
         }},
        {"a read-only file: root may replace it, its owner may not",
         {"export"},
         [](Scene& s) {
             // The folder is writable for the owner, so renaming a new file over this one would
             // succeed there. The refusal therefore has to come from the mode of the file itself.
             s.Make("locked.png", kOld, 0444);
             return s.At("locked.png");
         },
         {0, ""},
         {1, "orvane-cli: {out}: Permission denied; nothing written\n"},
         [](Scene& s, const ProgramResult& result) {
             const std::vector<unsigned char> now = ReadWholeFile(s.At("locked.png"));
             // The same check serves both users, and the exit status selects which content is
             // right. The mode must be 0444 in either case.
             if (result.exitStatus == 0) {
                 EXPECT_TRUE(IsPng(now));
             } else {
                 EXPECT_EQ(now, kOld);
             }
             EXPECT_EQ(Mode(s.At("locked.png")), 0444u);
         }},
        {"a 0600 file keeps its mode and its owner",
         {"thumbnail"},
         [](Scene& s) {
             s.Make("private.png", kOld, 0600);
             return s.At("private.png");
         },
         {0, ""},
         {0, ""},
         [](Scene& s, const ProgramResult&) {
             EXPECT_TRUE(IsPng(ReadWholeFile(s.At("private.png"))));
             // Under a umask of 022 a newly made file would be 0644, so this shows that a private
             // file does not become readable to others when its content is replaced.
             EXPECT_EQ(Mode(s.At("private.png")), 0600u);
             EXPECT_EQ(Owner(s.At("private.png")), s.owner);
         }},
        {"a writable file in a folder the user cannot write: refused whole",
         {"export"},
         [](Scene& s) {
             std::filesystem::create_directory(s.At("shut"));
             // The file has to be made before the folder loses its write permission, since an
             // ordinary user could not create it afterwards.
             s.Make("shut/mine.png", kOld, 0644);
             EXPECT_EQ(chmod(s.At("shut").c_str(), 0555), 0);
             return s.At("shut/mine.png");
         },
         {0, ""},
         {1,
          "orvane-cli: {out}: cannot make the file that is to replace it: Permission denied; nothing "
          "written\n"},
         [](Scene& s, const ProgramResult& result) {
             const std::vector<unsigned char> now = ReadWholeFile(s.At("shut/mine.png"));
             EXPECT_TRUE(result.exitStatus == 0 ? IsPng(now) : now == kOld);
             // An ordinary user can remove a file only from a folder with write permission, so the
             // permission is given back before the scene is cleared away.
             chmod(s.At("shut").c_str(), 0755);
         }},
        {"a FIFO is written straight into",
         {"export"},
         [](Scene& s) {
             EXPECT_EQ(mkfifo(s.At("pipe").c_str(), 0644), 0);
             s.Own("pipe", 0644);
             const std::string path = s.At("pipe");
             // Opening a FIFO blocks until the other end is opened too, so the reader needs a
             // thread of its own. Opened on the test's thread, it would wait for a program that
             // has not been started yet.
             s.reader = std::thread([&s, path] {
                 const int fd = open(path.c_str(), O_RDONLY);
                 unsigned char chunk[4096];
                 ssize_t got = 0;
                 // read returns 0 once the last writer has closed the pipe, which ends the loop
                 // with the whole picture collected.
                 while (fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0) {
                     s.readBytes.insert(s.readBytes.end(), chunk, chunk + got);
                 }
                 close(fd);
             });
             return path;
         },
         {0, ""},
         {0, ""},
         [](Scene& s, const ProgramResult&) {
             // A run that never opened the pipe would leave the reader waiting.
             const int release = open(s.At("pipe").c_str(), O_WRONLY | O_NONBLOCK);
             // With O_NONBLOCK, opening for writing fails at once when there is no reader, which
             // is the usual case after a complete run. If the reader still waits, the open
             // succeeds and the close gives it its end of file, so the join below returns.
             if (release >= 0) {
                 close(release);
             }
             s.reader.join();
             EXPECT_TRUE(IsPng(s.readBytes));
             struct stat status {};
             // lstat looks at the name itself. Had the output been renamed over the pipe, a
             // regular file would be found here.
             EXPECT_EQ(lstat(s.At("pipe").c_str(), &status), 0);
             EXPECT_TRUE(S_ISFIFO(status.st_mode));
         }},
        {"/dev/null takes the picture and stays the device",
         {"thumbnail"},
         [](Scene&) { return std::string("/dev/null"); },
         {0, ""},
         {0, ""},
         [](Scene&, const ProgramResult&) {
             struct stat status {};
             EXPECT_EQ(lstat("/dev/null", &status), 0);
             EXPECT_TRUE(S_ISCHR(status.st_mode));
             // Root could change the device's mode as well as replace it, so the read and write
             // bits are checked too.
             EXPECT_EQ(status.st_mode & 0666, 0666u);
         }},
        {"/dev/full as PNG: the disk-full reason",
         {"export"},
         [](Scene&) { return std::string("/dev/full"); },
         {1, "orvane-cli: {out}: write failed: No space left on device\n"},
         {1, "orvane-cli: {out}: write failed: No space left on device\n"},
         nullptr},
        {"/dev/full as BMP: the same reason",
         {"export", "--format", "bmp"},
         [](Scene&) { return std::string("/dev/full"); },
         {1, "orvane-cli: {out}: write failed: No space left on device\n"},
         {1, "orvane-cli: {out}: write failed: No space left on device\n"},
         nullptr},
        {"a directory is refused and left as it is",
         {"export"},
         [](Scene& s) {
             std::filesystem::create_directory(s.At("folder.png"));
             s.Own("folder.png", 0755);
             // A file inside makes the folder non-empty and shows afterwards that its content was
             // left alone.
             s.Make("folder.png/inside", kOld, 0644);
             return s.At("folder.png");
         },
         {1, "orvane-cli: {out}: Is a directory; nothing written\n"},
         {1, "orvane-cli: {out}: Is a directory; nothing written\n"},
         [](Scene& s, const ProgramResult&) { EXPECT_EQ(ReadWholeFile(s.At("folder.png/inside")), kOld); }},
        {"a path in a missing folder: nothing is made",
         {"thumbnail"},
         [](Scene& s) { return s.At("missing/out.png"); },
         {1, "orvane-cli: {out}: cannot create: No such file or directory; nothing written\n"},
         {1, "orvane-cli: {out}: cannot create: No such file or directory; nothing written\n"},
         [](Scene& s, const ProgramResult&) { EXPECT_FALSE(std::filesystem::exists(s.At("missing"))); }},
        {"- is standard output",
         {"export"},
         [](Scene&) { return std::string("-"); },
         {0, ""},
         {0, ""},
         [](Scene&, const ProgramResult& result) { EXPECT_TRUE(IsPng(BytesOf(result.out))); }},
        {"- on a terminal is refused: image data would only garble it",
         {"export"},
         [](Scene&) { return std::string("-"); },
         {1,
          "orvane-cli: {out}: the standard output is a terminal, which is no place for image data; "
          "redirect it or name a file; nothing written\n"},
         {1,
          "orvane-cli: {out}: the standard output is a terminal, which is no place for image data; "
          "redirect it or name a file; nothing written\n"},
         nullptr,
         false,
         true},
        {"/dev/stdout is the standard output stream, not a link to replace",
         {"export", "--format", "bmp"},
         [](Scene&) { return std::string("/dev/stdout"); },
         {0, ""},
         {0, ""},
         [](Scene&, const ProgramResult& result) {
             EXPECT_TRUE(IsBmp(BytesOf(result.out)));
             EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
         }},
        {"- as input is standard input",
         {"thumbnail", "-s", "3", "-"},
         [](Scene& s) { return s.At("from-stdin.png"); },
         {0, ""},
         {0, ""},
         [](Scene& s, const ProgramResult&) {
             // Compares decoded pixels with a thumbnail worked out from the same fixture, so the
             // bytes on standard input must have arrived complete.
             EXPECT_EQ(DecodedByStb(s.At("from-stdin.png")), ExpectedThumbnail(RgbFile(), 3));
         },
         true},
    };
    return cases;
}

// Tries to get a pseudo-terminal and gives it back at once. O_NOCTTY keeps it from becoming the
// controlling terminal of the test process.
bool TerminalAvailable()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0) {
        close(master);
    }
    return master >= 0;
}

// Runs one row for one kind of user. The expectations do not stop at the first mismatch, so a
// wrong exit status still lets the message, the row's check and the search for temporary files
// report.
void RunOutputCase(const OutputCase& test, bool unprivileged)
{
    // Prints a note and returns instead of using GTEST_SKIP, which would mark the whole test as
    // skipped although its other rows ran.
    if (test.outputToTerminal && !TerminalAvailable()) {
        std::printf("skipped: %s (no pseudo-terminal here)\n", test.name);
        return;
    }
    Scene scene;
    scene.unprivileged = unprivileged;
    if (unprivileged) {
        unsigned uid = 0;
        unsigned gid = 0;
        ASSERT_TRUE(UnprivilegedUser(uid, gid));
        scene.owner = uid;
        scene.group = gid;
    } else {
        scene.owner = geteuid();
        scene.group = getegid();
    }
    // The program makes its temporary file beside the output, so its user needs write permission
    // on the scratch folder. Without this, the unprivileged rows that expect success would fail
    // when the tests run as root.
    ASSERT_EQ(chown(scene.At("").c_str(), scene.owner, scene.group), 0);
    scene.input = scene.At("in.psd");
    scene.Make("in.psd", RgbFile(), 0644);
    const std::string output = test.make(scene);
    if (output.empty()) {
        std::printf("skipped: %s (needs root)\n", test.name);
        return;
    }
    ProgramOptions options;
    options.unprivileged = unprivileged;
    options.outputToTerminal = test.outputToTerminal;
    options.arguments = test.command;
    // For example, export becomes "export in.psd OUT", while the standard input row already reads
    // "thumbnail -s 3 -" and gets nothing but OUT added.
    if (!test.readsStandardInput) {
        options.arguments.push_back(scene.input);
    } else {
        options.input = RgbFile();
    }
    options.arguments.push_back(output);
    const ProgramResult result = RunProgram(options);
    const Expected& expected = unprivileged ? test.asUser : test.asRoot;
    EXPECT_EQ(result.exitStatus, expected.exitStatus);
    EXPECT_EQ(result.err, Replace(expected.message, "{out}", output));
    if (test.check) {
        test.check(scene, result);
    }
    // Applies to rows that succeed and rows that fail alike, and covers subfolders such as sub and
    // shut.
    EXPECT_EQ(PartialFiles(scene.At("")), std::vector<std::string>{});
    // A thread that was already joined is no longer joinable, and joining it a second time would
    // throw.
    if (scene.reader.joinable()) {
        scene.reader.join();
    }
}

}  // namespace

TEST(OutputCases, AsRoot)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "not running as root";
    }
    for (const OutputCase& test : OutputCases()) {
        SCOPED_TRACE(test.name);
        RunOutputCase(test, false);
    }
    // For the device rows, a temporary file placed beside the output would be in /dev, where the
    // search of the scratch folder does not look. Root is the user who could create one there.
    EXPECT_EQ(PartialFiles("/dev"), std::vector<std::string>{});
}

TEST(OutputCases, AsAnUnprivilegedUser)
{
    unsigned uid = 0;
    unsigned gid = 0;
    if (geteuid() == 0 && !UnprivilegedUser(uid, gid)) {
        GTEST_SKIP() << "running as root, and there is no user \"nobody\" to run as";
    }
    for (const OutputCase& test : OutputCases()) {
        SCOPED_TRACE(test.name);
        // Not root already: the tests' own user is the unprivileged one.
        RunOutputCase(test, geteuid() == 0);
    }
}

// A run ended by a signal partway through a large export: the old output
// stays as it was, no temporary file is left, and the program ends by that
// signal, as it would have without its own handler.
TEST(OutputCases, InterruptedExportsLeaveNothing)
{
    // Noise, on one thread: the encoder then takes about half a second
    // between making the temporary file and renaming it, and the run is
    // caught in between.
    const int width = 4000;
    const int height = 3000;
    // The fixed seed gives the same noise on each run. The three planes come to 3 x 4000 x 3000 =
    // 36,000,000 samples.
    std::mt19937 random(17);
    psdtest::Planes planes(3, psdtest::Bytes(static_cast<std::size_t>(width) * height));
    for (psdtest::Bytes& plane : planes) {
        for (std::uint8_t& sample : plane) {
            sample = static_cast<std::uint8_t>(random());
        }
    }
    const psdtest::Bytes file =
        psdtest::PsdBuilder(psdtest::PsdHeader{3, height, width, 8, 3}).RawImage(planes).Build();
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ScratchDirectory directory;
        WriteWholeFile(directory.PathOf("large.psd"), file);
        WriteWholeFile(directory.PathOf("large.png"), kOld);
        ProgramOptions options;
        options.arguments = {"export", directory.PathOf("large.psd"), directory.PathOf("large.png")};
        options.environment = {{"ORVANE_THREADS", "1"}};
        // Starts the program without waiting for it, so that the loop below can watch the folder
        // while the export runs.
        RunningProgram running(options);
        // Until the temporary file is there.
        bool writing = false;
        // Polls about once a millisecond and stops at the first sight of the temporary file. The
        // limit of 60000 rounds, at least a minute of sleeping, keeps a program that never writes
        // from hanging the test.
        for (int wait = 0; wait < 60000 && !writing; ++wait) {
            writing = !PartialFiles(directory.PathOf("")).empty();
            if (!writing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // The signal proves something only while the temporary file exists, so a run that was not
        // caught there ends the test here.
        ASSERT_TRUE(writing) << "the export never started writing";
        running.Signal(signalNumber);
        const ProgramResult result = running.Wait();
        EXPECT_EQ(result.signal, signalNumber) << "exit status " << result.exitStatus << ": " << result.err;
        // The complete list of names would show a leftover of any name, not just one holding
        // ".partial-".
        EXPECT_EQ(directory.Names(), (std::vector<std::string>{"large.png", "large.psd"}));
        EXPECT_EQ(ReadWholeFile(directory.PathOf("large.png")), kOld);
    }
}

#endif  // !_WIN32

// The cases that Windows has too, in-process: the ANSI names and the
// MoveFileExA rename of that build.
TEST(OutputCases, OnEveryBuild)
{
    // The input is a separate temporary file, so the list of names at the end of the test shows
    // only what the commands left in this folder.
    ScratchDirectory directory;
    psdtest::TempFile input(RgbFile());
    // A read-only file is refused and kept.
    WriteWholeFile(directory.PathOf("locked.png"), kOld);
    std::filesystem::permissions(directory.PathOf("locked.png"), std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::group_read |
                                                                     std::filesystem::perms::others_read);
#ifdef _WIN32
    const CliResult locked = RunInProcess({"export", input.Path(), directory.PathOf("locked.png")});
    EXPECT_EQ(locked.exitStatus, 1);
    // rfind with position 0 tests for a prefix. The system's reason that follows the path is left
    // open here.
    EXPECT_EQ(locked.err.rfind("orvane-cli: " + directory.PathOf("locked.png") + ": ", 0), 0u) << locked.err;
    EXPECT_NE(locked.err.find("; nothing written"), std::string::npos) << locked.err;
    EXPECT_EQ(ReadWholeFile(directory.PathOf("locked.png")), kOld);
#endif
    // Windows can refuse to delete a read-only file, so write permission is added before the
    // removal.
    std::filesystem::permissions(directory.PathOf("locked.png"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove(directory.PathOf("locked.png"));
    // A directory and a missing folder.
    std::filesystem::create_directory(directory.PathOf("folder.bmp"));
    const CliResult folder = RunInProcess({"export", input.Path(), directory.PathOf("folder.bmp")});
    EXPECT_EQ(folder.exitStatus, 1);
    EXPECT_EQ(folder.err, "orvane-cli: " + directory.PathOf("folder.bmp") + ": " + "Is a directory" +
                              "; nothing written\n");
    const CliResult missing = RunInProcess({"thumbnail", input.Path(), directory.PathOf("missing/out.png")});
    EXPECT_EQ(missing.exitStatus, 1);
    // Stops at "cannot create: " because the reason after it is the system's own text, which
    // differs between platforms.
    EXPECT_EQ(
        missing.err.rfind("orvane-cli: " + directory.PathOf("missing/out.png") + ": cannot create: ", 0), 0u)
        << missing.err;
    // - as output and as input.
    const CliResult out = RunInProcess({"export", input.Path(), "-"});
    EXPECT_EQ(out.exitStatus, 0) << out.err;
    EXPECT_TRUE(IsPng(BytesOf(out.out)));
    const CliResult bmp = RunInProcess({"thumbnail", "--format", "bmp", "-", "-"}, RgbFile());
    EXPECT_EQ(bmp.exitStatus, 0) << bmp.err;
    EXPECT_TRUE(IsBmp(BytesOf(bmp.out)));
    const CliResult info = RunInProcess({"info", "--json", "-"}, RgbFile());
    EXPECT_EQ(info.exitStatus, 0);
    EXPECT_EQ(info.out.rfind("{\"path\":\"-\",\"status\":0,", 0), 0u) << info.out;
    // locked.png was removed above, so the folder made by the test is all that may remain: the
    // refused commands left nothing behind.
    EXPECT_EQ(directory.Names(), std::vector<std::string>{"folder.bmp"});
    EXPECT_EQ(PartialFiles(directory.PathOf("")), std::vector<std::string>{});
}

// Standard input as a file of the same bytes: what info says of it (every
// field but the path), the picture export writes and the exit status, for
// a layered file GIMP saved without a composite (whose picture comes from
// its layers, read at their place), a real composite, a file cut short in
// its image data, a picture of several bands whole and cut in the middle
// of its image data, and no bytes at all. Standard input comes each way it is
// read: a file at its start (read at offsets as the named file), a file
// that a few bytes were read from already (read whole into memory from where
// it stands), and a pipe into the program, all at once and slowly in small
// pieces (export loads a pipe while it arrives, info reads it whole first).
TEST(OutputCases, StandardInputLoadsAsAFileOfTheSameBytes)
{
    const std::string fixtures = ORVANE_TEST_FIXTURES;
    const std::vector<unsigned char> layered = ReadWholeFile(fixtures + "/gimp_layers_no_composite.psd");
    const std::vector<unsigned char> composite = ReadWholeFile(fixtures + "/imagemagick_rgb_rle.psd");
    const std::vector<unsigned char> cutShort(composite.begin(),
                                              composite.begin() + static_cast<std::ptrdiff_t>(composite.size() - 20));
    // Run-length data of three channels whose row counts reach past the end:
    // the bands of the first channels are whole, the last channel's stop.
    psdtest::PsdHeader bandsHeader{3, 64, 300, 8, 3};
    const psdtest::Bytes bands = psdtest::PatternFile(bandsHeader, true);
    const std::vector<unsigned char> bandsCut(bands.begin(),
                                              bands.begin() + static_cast<std::ptrdiff_t>(bands.size() * 3 / 4));
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        int exitStatus;
        const char* picture;  // info --json's "picture", or null where the load fails
    } cases[] = {
        {"layered without a composite", layered, 0, "layers"},
        {"a real composite", composite, 0, "composite"},
        {"cut short", cutShort, 0, "composite"},
        {"several bands", std::vector<unsigned char>(bands.begin(), bands.end()), 0, "composite"},
        {"several bands cut in the middle", bandsCut, 0, "composite"},
        {"empty", {}, 1, nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDirectory directory;
        const std::string file = directory.PathOf("in.psd");
        WriteWholeFile(file, row.bytes);
        const CliResult byName = RunInProcess({"info", "--json", file});
        EXPECT_EQ(byName.exitStatus, row.exitStatus);
        // info --json prints an object even when the load fails, so the empty input is parsed and
        // compared like the others.
        nlohmann::json named = nlohmann::json::parse(byName.out);
        named.erase("path");
        if (row.picture != nullptr) {
            EXPECT_EQ(named["picture"], row.picture);
        }
        const CliResult exportedByName = RunInProcess({"export", file, directory.PathOf("named.png")});
        EXPECT_EQ(exportedByName.exitStatus, row.exitStatus);
        // A few bytes before the document, read already.
        constexpr std::size_t kReadAlready = 7;
        // The filler makes the start offset matter. The document begins at byte 7, so a reader
        // that went back to byte 0 would find x characters in place of the header.
        std::vector<unsigned char> afterOthers(kReadAlready + row.bytes.size(), 'x');
        std::copy(row.bytes.begin(), row.bytes.end(), afterOthers.begin() + kReadAlready);
        const struct {
            const char* name;
            std::function<CliResult(const std::vector<std::string>&)> run;
        } ways[] = {
            {"a file at its start", [&](const auto& arguments) { return RunInProcess(arguments, row.bytes); }},
            {"a file read partway", [&](const auto& arguments) { return RunInProcess(arguments, afterOthers, kReadAlready); }},
#ifdef ORVANE_CLI_PROGRAM
            {"a pipe", [&](const auto& arguments) { return RunProgramWithPipedInput(arguments, row.bytes); }},
            {"a pipe, slowly in small pieces",
             [&](const auto& arguments) { return RunProgramWithPipedInput(arguments, row.bytes, 1021); }},
#endif
        };
        // The expectations from the named file were taken once above, so the ways of reading are
        // all held against the same JSON and the same PNG.
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            const CliResult piped = way.run({"info", "--json", "-"});
            EXPECT_EQ(piped.exitStatus, row.exitStatus);
            nlohmann::json fromInput = nlohmann::json::parse(piped.out);
            EXPECT_EQ(fromInput["path"], "-");
            fromInput.erase("path");
            EXPECT_EQ(fromInput, named);
            const CliResult exportedPiped = way.run({"export", "-", directory.PathOf("piped.png")});
            EXPECT_EQ(exportedPiped.exitStatus, row.exitStatus);
            if (row.exitStatus == 0) {
                EXPECT_EQ(ReadWholeFile(directory.PathOf("piped.png")),
                          ReadWholeFile(directory.PathOf("named.png")));
                // Removed so that the next way cannot pass on a picture left by this one.
                std::filesystem::remove(directory.PathOf("piped.png"));
            } else {
                // For the empty input neither export may leave a file, so the input alone is in
                // the folder.
                EXPECT_EQ(directory.Names(), (std::vector<std::string>{"in.psd"}));
            }
        }
    }
}
