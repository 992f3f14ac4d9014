/*
 * Answers reads at an offset from one of three sources fixed at construction: an open disk file, a
 * block in memory, or bytes still arriving. ReadAt tests validity first, then the arriving source,
 * then plain memory, and only then goes to the system; the order matters because an arriving
 * source also counts as in memory. The constructors set all the state and the const reads change
 * none of it, each call keeping its own offset and progress.
 */
#include "platform/os/positional_read.h"

#include <algorithm>
#include <cstring>

#include "platform/os/arriving_bytes.h"

CPositionalFile::CPositionalFile(const void* bytes, std::uint64_t size)
    : m_valid(bytes != nullptr || size == 0),
      m_size(size),
      m_inMemory(true),
      m_bytes(static_cast<const unsigned char*>(bytes))
{
}

// m_size stays 0 here, since Size, Has and ReadAt ask m_arriving for the extent instead.
CPositionalFile::CPositionalFile(const CArrivingBytes& arriving)
    : m_valid(true), m_inMemory(true), m_bytes(arriving.Data()), m_arriving(&arriving)
{
}

std::uint64_t CPositionalFile::Size() const
{
    return m_arriving != nullptr ? m_arriving->WaitForEnd() : m_size;
}

bool CPositionalFile::Has(std::uint64_t end) const
{
    return m_arriving != nullptr ? m_arriving->WaitFor(end) : end <= m_size;
}

namespace {

// For arriving bytes, `size` is what has arrived once the read's bytes are
// there or the input ended, so that the answer is the whole input's.
bool ReadFromMemory(const unsigned char* bytes, std::uint64_t size, std::uint64_t offset, void* destination,
                    std::size_t count)
{
    // Subtracting after the first test keeps the sum of offset and count from wrapping. With size
    // 10 and offset 8, a count of 2 passes and 3 fails; offset 10 with count 0 passes.
    if (offset > size || count > size - offset) {
        return false;
    }
    // An empty input may have a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0) {
        std::memcpy(destination, bytes + offset, count);
    }
    return true;
}

}  // namespace

#ifdef _WIN32

#include <io.h>
#include <windows.h>

CPositionalFile::CPositionalFile(std::FILE* file)
{
    const int fd = file != nullptr ? _fileno(file) : -1;
    if (fd < 0) {
        return;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER size{};
    LARGE_INTEGER pointer{};
    const LARGE_INTEGER zero{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(handle, &size) || size.QuadPart < 0 ||
        !SetFilePointerEx(handle, zero, &pointer, FILE_CURRENT)) {
        return;
    }
    m_handle = handle;
    m_size = static_cast<std::uint64_t>(size.QuadPart);
    m_savedPointer = pointer.QuadPart;
    m_valid = true;
}

CPositionalFile::~CPositionalFile()
{
    // Only a valid file-backed object has saved a pointer to restore.
    if (m_valid && !m_inMemory) {
        LARGE_INTEGER pointer{};
        pointer.QuadPart = m_savedPointer;
        SetFilePointerEx(static_cast<HANDLE>(m_handle), pointer, nullptr, FILE_BEGIN);
    }
}

bool CPositionalFile::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (!m_valid) {
        return false;
    }
    if (m_arriving != nullptr) {
        // The first test keeps offset + count from wrapping to a small end. WaitFor must come
        // before SoFar, so that the size checked already includes the awaited bytes.
        return offset <= UINT64_MAX - count && m_arriving->WaitFor(offset + count) &&
               ReadFromMemory(m_bytes, m_arriving->SoFar(), offset, destination, count);
    }
    if (m_inMemory) {
        return ReadFromMemory(m_bytes, m_size, offset, destination, count);
    }
    auto* out = static_cast<BYTE*>(destination);
    while (count > 0) {
        // A handle opened for synchronous reads takes the offset from the
        // OVERLAPPED record and returns when the read is done.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a 32-bit count, so a longer read goes in pieces of at most 1 GiB; 2.5 GiB
        // needs at least three.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count, std::size_t{1} << 30));
        DWORD arrived = 0;
        // No bytes arriving means the end of the file, where looping on would never finish.
        if (!ReadFile(static_cast<HANDLE>(m_handle), out, wanted, &arrived, &at) || arrived == 0) {
            return false;
        }
        out += arrived;
        offset += arrived;
        count -= arrived;
    }
    return true;
}

#else

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CPositionalFile::CPositionalFile(std::FILE* file)
{
    const int fd = file != nullptr ? fileno(file) : -1;
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return;
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(status.st_size);
    m_valid = true;
}

CPositionalFile::~CPositionalFile() = default;

bool CPositionalFile::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (!m_valid) {
        return false;
    }
    if (m_arriving != nullptr) {
        return offset <= UINT64_MAX - count && m_arriving->WaitFor(offset + count) &&
               ReadFromMemory(m_bytes, m_arriving->SoFar(), offset, destination, count);
    }
    if (m_inMemory) {
        return ReadFromMemory(m_bytes, m_size, offset, destination, count);
    }
    auto* out = static_cast<unsigned char*>(destination);
    while (count > 0) {
        // The offset is unsigned but off_t is signed, so a larger value would turn negative in the
        // cast below.
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
            return false;
        }
        const ssize_t arrived = ::pread(m_fd, out, std::min<std::size_t>(count, std::size_t{1} << 30),
                                        static_cast<off_t>(offset));
        // A signal interrupted the call before any data came, so the same piece is tried again.
        if (arrived < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file: a short read fails, though the destination may already be
        // partly filled.
        if (arrived <= 0) {
            return false;
        }
        out += arrived;
        offset += static_cast<std::uint64_t>(arrived);
        count -= static_cast<std::size_t>(arrived);
    }
    return true;
}

#endif
