#include "tools/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tools/interrupt_cleanup.h"
#include "tools/terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include "imaging/system_error_text.h"
#define ORVANE_GETPID _getpid
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define ORVANE_GETPID getpid
#endif

namespace {

// A name beside the destination that no other writer uses at the same time.
std::string TemporaryNameFor(const std::string& destination)
{
    static std::atomic<unsigned> counter{0};
    return destination + ".partial-" + std::to_string(ORVANE_GETPID()) + "-" + std::to_string(counter++);
}

std::string Reason(int error)
{
    return std::strerror(error != 0 ? error : EIO);
}

#ifdef _WIN32
std::string SystemReason(DWORD code)
{
    const std::string text = SystemErrorText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}
#endif

#ifndef _WIN32
// The name a write through `path` reaches: symbolic links followed to the
// end, each relative one from its own folder. The last name need not exist
// (a link to a file not yet made). `throughProc` tells whether the way led
// through /proc, whose links (/dev/stdout is one) name open files rather
// than paths to put a file at.
bool FollowLinks(const std::string& path, std::string& destination, bool& throughProc, std::string& error)
{
    destination = path;
    throughProc = false;
    for (int hops = 0; hops < 40; ++hops) {
        throughProc = throughProc || destination.compare(0, 6, "/proc/") == 0;
        struct stat status {};
        if (lstat(destination.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
        }
        // As the kernel's protected_symlinks rule for opens: a link in a
        // sticky folder that everyone may write (/tmp) is followed only when
        // it is the follower's own or the folder owner's, so that nobody can
        // point another user's output at a file of theirs.
        const std::size_t slashAt = destination.rfind('/');
        const std::string folder = slashAt == std::string::npos ? "." : destination.substr(0, slashAt + 1);
        struct stat folderStatus {};
        if (stat(folder.c_str(), &folderStatus) == 0 && (folderStatus.st_mode & S_ISVTX) != 0 &&
            (folderStatus.st_mode & S_IWOTH) != 0 && status.st_uid != geteuid() &&
            status.st_uid != folderStatus.st_uid) {
            error = Reason(EACCES);
            return false;
        }
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(destination.c_str(), &target[0], target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            error = Reason(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = destination.rfind('/');
        destination = target[0] == '/' || slash == std::string::npos
                          ? target
                          : destination.substr(0, slash + 1) + target;
    }
    error = Reason(ELOOP);
    return false;
}
#endif

}  // namespace

OutputFile::~OutputFile()
{
    Abandon();
}

bool OutputFile::Prepare(const std::string& path, std::FILE* standardOutput, std::string& error)
{
    m_path = path;
    m_standardOutput = standardOutput;
    if (path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") {
        if (IsTerminal(standardOutput)) {
            error =
                "the standard output is a terminal, which is no place for image data; "
                "redirect it or name a file";
            return false;
        }
        m_kind = Kind::StandardOutput;
        return true;
    }
#ifdef _WIN32
    // Opening for writing without creating or truncating tells a device or
    // pipe (NUL, CON, \\.\pipe\...) from a file, and refuses a read-only
    // file or one that another program holds, as the rename would.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(probe);
        CloseHandle(probe);
        // Windows refuses to write a read-only file, or to replace it, to
        // everyone; Wine run by root would let the open through.
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (type == FILE_TYPE_DISK && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = SystemReason(ERROR_ACCESS_DENIED);
            return false;
        }
        m_kind = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? Kind::Straight : Kind::Replace;
        m_destination = path;
        return true;
    }
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = kIsADirectory;
        return false;
    }
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        error = SystemReason(code);
        return false;
    }
    m_kind = Kind::Replace;  // a new file; a missing folder shows when it is made
    m_destination = path;
    return true;
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = Reason(errno);
            return false;
        }
        // A new file, or the missing target of a link: made there, with the
        // permissions a new file gets.
        bool throughProc = false;
        if (!FollowLinks(path, m_destination, throughProc, error)) {
            return false;
        }
        m_kind = Kind::Replace;
        m_mode = 0;
        return true;
    }
    if (S_ISDIR(status.st_mode)) {
        error = kIsADirectory;
        return false;
    }
    bool throughProc = false;
    if (!FollowLinks(path, m_destination, throughProc, error)) {
        return false;
    }
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || throughProc) {
        m_kind = Kind::Straight;
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file, FIFO or character device, which are all that output goes to";
        return false;
    }
    // The rename would replace a file that the user may not write (root may).
    if (access(path.c_str(), W_OK) != 0) {
        error = Reason(errno);
        return false;
    }
    m_kind = Kind::Replace;
    m_mode = static_cast<unsigned>(status.st_mode & 07777);
    m_keepOwner = true;
    m_owner = static_cast<unsigned>(status.st_uid);
    m_group = static_cast<unsigned>(status.st_gid);
    return true;
#endif
}

bool OutputFile::Open(std::string& error)
{
    switch (m_kind) {
        case Kind::None:
            error = "no output was prepared";
            return false;
        case Kind::StandardOutput:
#ifdef _WIN32
            std::fflush(m_standardOutput);
            _setmode(_fileno(m_standardOutput), _O_BINARY);
#endif
            m_stream = m_standardOutput;
            return true;
        case Kind::Straight: {
#ifdef _WIN32
            m_stream = std::fopen(m_path.c_str(), "wb");
#else
            // A FIFO waits here for its reader, as a shell's redirection does.
            const int fd = open(m_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            m_stream = fd < 0 ? nullptr : fdopen(fd, "wb");
            if (fd >= 0 && m_stream == nullptr) {
                close(fd);
            }
#endif
            if (m_stream == nullptr) {
                error = "cannot open: " + Reason(errno);
                return false;
            }
            return true;
        }
        case Kind::Replace:
            break;
    }
    const bool replacing = m_keepOwner;
    const char* failed = replacing ? "cannot make the file that is to replace it: " : "cannot create: ";
    m_temporary = TemporaryNameFor(m_destination);
    HoldForInterruptCleanup(m_temporary, m_cleanupSlot);
#ifdef _WIN32
    // Shared for deletion, so that an interrupt can remove it while open.
    HANDLE handle = CreateFileA(m_temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = failed + SystemReason(GetLastError());
        ReleaseInterruptCleanup(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporary.clear();
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    m_stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (m_stream == nullptr) {
        error = failed + Reason(errno);
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(handle);
        }
        Abandon();
        return false;
    }
    return true;
#else
    // A replacement starts private and takes the old file's permissions
    // before any byte is in it; a new file gets the umask's.
    const int fd =
        open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    if (fd < 0) {
        error = failed + Reason(errno);
        ReleaseInterruptCleanup(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporary.clear();
        return false;
    }
    if (replacing) {
        // Only root can give a file away; anyone can keep their own group.
        if (m_owner != geteuid() || m_group != getegid()) {
            (void)fchown(fd, m_owner, m_group);
        }
        if (fchmod(fd, static_cast<mode_t>(m_mode)) != 0) {
            error = failed + Reason(errno);
            close(fd);
            Abandon();
            return false;
        }
    }
    m_stream = fdopen(fd, "wb");
    if (m_stream == nullptr) {
        error = failed + Reason(errno);
        close(fd);
        Abandon();
        return false;
    }
    return true;
#endif
}

bool OutputFile::Commit(std::string& error)
{
    if (m_stream == nullptr) {
        error = "no output is open";
        return false;
    }
    std::FILE* stream = m_stream;
    errno = 0;
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int failure = errno;
    if (m_kind == Kind::StandardOutput) {
        m_stream = nullptr;
        if (!written) {
            error = "write failed: " + Reason(failure);
        }
        return written;
    }
    m_stream = nullptr;
    if (std::fclose(stream) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) {
        error = "write failed: " + Reason(failure);
        Abandon();
        return false;
    }
    if (m_kind == Kind::Replace) {
#ifdef _WIN32
        // The names are in the ANSI code page, as the program's file names are.
        if (MoveFileExA(m_temporary.c_str(), m_destination.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
            error = "cannot put the finished file in its place: " + SystemReason(GetLastError());
            Abandon();
            return false;
        }
#else
        if (std::rename(m_temporary.c_str(), m_destination.c_str()) != 0) {
            error = "cannot put the finished file in its place: " + Reason(errno);
            Abandon();
            return false;
        }
#endif
        ReleaseInterruptCleanup(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporary.clear();
    }
    return true;
}

void OutputFile::Abandon()
{
    if (m_stream != nullptr && m_kind != Kind::StandardOutput) {
        std::fclose(m_stream);
    }
    m_stream = nullptr;
    if (!m_temporary.empty()) {
        std::remove(m_temporary.c_str());
        m_temporary.clear();
    }
    ReleaseInterruptCleanup(m_cleanupSlot);
    m_cleanupSlot = -1;
}
