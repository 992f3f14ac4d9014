#include "platform/os/shared_read_open.h"

#include <cerrno>

namespace {

void Tell(SharedReadFailure* failure, SharedReadFailure::Kind kind, int error, unsigned long systemCode = 0)
{
    if (failure != nullptr) {
        failure->kind = kind;
        failure->error = error;
        failure->systemCode = systemCode;
    }
}

}  // namespace

#ifdef _WIN32

#include <share.h>
#include <stdlib.h>
#include <windows.h>

std::FILE* OpenSharedRead(const char* path, SharedReadFailure* failure)
{
    Tell(failure, SharedReadFailure::Kind::kNone, 0);
    _doserrno = 0;
    std::FILE* stream = _fsopen(path, "rb", _SH_DENYWR);
    if (stream != nullptr) {
        return stream;
    }
    // The runtime keeps the system's code it made errno from; the runtime's
    // errno says "Permission denied" alike for a directory, a file others
    // write and a file this user may not read.
    const int error = errno;
    const auto code = static_cast<unsigned long>(_doserrno);
    SharedReadFailure::Kind kind = SharedReadFailure::Kind::kSystemError;
    const DWORD attributes = path != nullptr ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = SharedReadFailure::Kind::kDirectory;
    } else if (code == ERROR_SHARING_VIOLATION) {
        kind = SharedReadFailure::Kind::kHeldForWriting;
    }
    Tell(failure, kind, error, code);
    return nullptr;
}

#else

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind of file a status describes, as the open refuses it.
SharedReadFailure::Kind KindOf(const struct stat& status)
{
    return S_ISDIR(status.st_mode)   ? SharedReadFailure::Kind::kDirectory
           : S_ISREG(status.st_mode) ? SharedReadFailure::Kind::kNone
                                     : SharedReadFailure::Kind::kNotRegularFile;
}

}  // namespace

std::FILE* OpenSharedRead(const char* path, SharedReadFailure* failure)
{
    Tell(failure, SharedReadFailure::Kind::kNone, 0);
    if (path == nullptr) {
        Tell(failure, SharedReadFailure::Kind::kSystemError, EFAULT);
        return nullptr;
    }
    // Non-blocking, so that opening a FIFO cannot hang the caller.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A directory this user may not list, a socket and a device this
        // user may not read refuse the open itself; the path's kind tells
        // what the error does not.
        const int error = errno;
        struct stat status {};
        const SharedReadFailure::Kind kind =
            ::stat(path, &status) == 0 ? KindOf(status) : SharedReadFailure::Kind::kNone;
        Tell(failure, kind != SharedReadFailure::Kind::kNone ? kind : SharedReadFailure::Kind::kSystemError,
             error);
        return nullptr;
    }
    // `error` is errno for a refusal by the system, and 0 for one by kind.
    const auto refuse = [&](SharedReadFailure::Kind kind, int error) {
        Tell(failure, kind, error);
        ::close(fd);
        return nullptr;
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return refuse(SharedReadFailure::Kind::kSystemError, errno);
    }
    if (KindOf(status) != SharedReadFailure::Kind::kNone) {
        return refuse(KindOf(status), 0);
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        return refuse(error == EWOULDBLOCK ? SharedReadFailure::Kind::kHeldForWriting
                                           : SharedReadFailure::Kind::kSystemError,
                      error);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(SharedReadFailure::Kind::kSystemError, errno);
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        return refuse(SharedReadFailure::Kind::kSystemError, errno);
    }
    return stream;
}

#endif
