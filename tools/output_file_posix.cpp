// OutputFile's own ways on POSIX systems: what stands at a path is told by
// stat, links are followed by hand (to rename onto their target), and the
// replacement takes the old file's permissions and owner.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/output_file.h"

namespace {

// The name a write through `path` reaches: symbolic links followed to the
// end, each relative one from its own folder. The last name need not exist
// (a link to a file not yet made). `throughProc` tells whether the way led
// through /proc, whose links (/dev/stdout is one) name open files rather
// than paths to put a file at. False with the errno value `failure`.
bool FollowLinks(const std::string& path, std::string& destination, bool& throughProc, int& failure)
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
            failure = EACCES;
            return false;
        }
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(destination.c_str(), &target[0], target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            failure = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = destination.rfind('/');
        destination = target[0] == '/' || slash == std::string::npos
                          ? target
                          : destination.substr(0, slash + 1) + target;
    }
    failure = ELOOP;
    return false;
}

}  // namespace

bool OutputFile::PrepareFile(const std::string& path, std::string& error)
{
    struct stat status {};
    bool throughProc = false;
    int failure = 0;
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = Reason(errno);
            return false;
        }
        // A new file, or the missing target of a link: made there, with the
        // permissions a new file gets.
        if (!FollowLinks(path, m_destination, throughProc, failure)) {
            error = Reason(failure);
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
    if (!FollowLinks(path, m_destination, throughProc, failure)) {
        error = Reason(failure);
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
}

void OutputFile::MakeBinary(std::FILE* /*stream*/)
{
    // Streams carry bytes as they are.
}

std::FILE* OutputFile::OpenStraight() const
{
    // A FIFO waits here for its reader, as a shell's redirection does.
    const int fd = open(m_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    std::FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (fd >= 0 && stream == nullptr) {
        close(fd);
    }
    return stream;
}

bool OutputFile::OpenTemporary(const char* failed, std::string& error)
{
    const bool replacing = m_keepOwner;
    // A replacement starts private and takes the old file's permissions
    // before any byte is in it; a new file gets the umask's.
    const int fd =
        open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    if (fd < 0) {
        error = failed + Reason(errno);
        ForgetTemporary();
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
}

bool OutputFile::RenameOntoDestination(std::string& reason) const
{
    if (std::rename(m_temporary.c_str(), m_destination.c_str()) != 0) {
        reason = Reason(errno);
        return false;
    }
    return true;
}
