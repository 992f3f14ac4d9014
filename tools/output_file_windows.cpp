// OutputFile's own ways on Windows: what stands at a path is told by opening
// it, the replacement is renamed into place by MoveFileEx, and every failure
// is told in the system's words.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "imaging/system_error_text.h"
#include "tools/output_file.h"

namespace {

std::string SystemReason(DWORD code)
{
    const std::string text = SystemErrorText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace

bool OutputFile::PrepareFile(const std::string& path, std::string& error)
{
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
}

void OutputFile::MakeBinary(std::FILE* stream)
{
    std::fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}

std::FILE* OutputFile::OpenStraight() const
{
    return std::fopen(m_path.c_str(), "wb");
}

bool OutputFile::OpenTemporary(const char* failed, std::string& error)
{
    // Shared for deletion, so that an interrupt can remove it while open.
    HANDLE handle = CreateFileA(m_temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = failed + SystemReason(GetLastError());
        ForgetTemporary();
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
}

bool OutputFile::RenameOntoDestination(std::string& reason) const
{
    // The names are in the ANSI code page, as the program's file names are.
    if (MoveFileExA(m_temporary.c_str(), m_destination.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        reason = SystemReason(GetLastError());
        return false;
    }
    return true;
}
