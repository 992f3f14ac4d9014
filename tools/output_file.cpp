/*
 * Takes one output from a path to a finished file or stream: Prepare settles the kind, Open
 * supplies the stream, and Commit or Abandon ends it. Open refuses an output that was not
 * prepared, and Commit one that is not open. For a replacement, the temporary name and its
 * interrupt-cleanup slot are held from Open until the file is renamed, removed or let go, so the
 * destructor can tell from them what is left to undo.
 */
#include "tools/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tools/interrupt_cleanup.h"
#include "tools/terminal.h"

#ifdef _WIN32
#include <process.h>
#define ORVANE_GETPID _getpid
#else
#include <unistd.h>
#define ORVANE_GETPID getpid
#endif

namespace {

// A name beside the destination that no other writer uses at the same time.
std::string TemporaryNameFor(const std::string& destination)
{
    // The process id separates running processes and the counter the outputs within one; it is
    // atomic so that threads get different numbers. In process 412, "a.png" becomes
    // "a.png.partial-412-0", and the next output ends in "-1".
    static std::atomic<unsigned> counter{0};
    return destination + ".partial-" + std::to_string(ORVANE_GETPID()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string OutputFile::Reason(int error)
{
    // An errno of 0 would read as success, so a failure that left none is told as an I/O error.
    return std::strerror(error != 0 ? error : EIO);
}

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
    return PrepareFile(path, error);
}

bool OutputFile::Open(std::string& error)
{
    switch (m_kind) {
        case Kind::None:
            error = "no output was prepared";
            return false;
        case Kind::StandardOutput:
            MakeBinary(m_standardOutput);
            m_stream = m_standardOutput;
            return true;
        case Kind::Straight:
            m_stream = OpenStraight();
            if (m_stream == nullptr) {
                error = "cannot open: " + Reason(errno);
                return false;
            }
            return true;
        case Kind::Replace:
            break;
    }
    const char* failed = m_keepOwner ? "cannot make the file that is to replace it: " : "cannot create: ";
    m_temporary = TemporaryNameFor(m_destination);
    // Held before the file exists, so an interrupt just after its creation still finds the name.
    HoldForInterruptCleanup(m_temporary, m_cleanupSlot);
    return OpenTemporary(failed, error);
}

bool OutputFile::Commit(std::string& error)
{
    if (m_stream == nullptr) {
        error = "no output is open";
        return false;
    }
    std::FILE* stream = m_stream;
    // Cleared so that a stale value is not given as the reason for an error the stream recorded
    // earlier.
    errno = 0;
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int failure = errno;
    // The standard output belongs to the caller, so it is flushed but not closed.
    if (m_kind == Kind::StandardOutput) {
        m_stream = nullptr;
        if (!written) {
            error = "write failed: " + Reason(failure);
        }
        return written;
    }
    m_stream = nullptr;
    // Closing can fail too, but the reason of an earlier failure is kept.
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
        std::string reason;
        if (!RenameOntoDestination(reason)) {
            error = "cannot put the finished file in its place: " + reason;
            Abandon();
            return false;
        }
        // The temporary name is gone after the rename, so the destructor's Abandon must find
        // nothing to remove.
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

// Unlike Abandon, this deletes nothing: when exclusive creation fails, a file of that name may be
// someone else's.
void OutputFile::ForgetTemporary()
{
    ReleaseInterruptCleanup(m_cleanupSlot);
    m_cleanupSlot = -1;
    m_temporary.clear();
}
