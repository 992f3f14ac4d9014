#include "tools/standard_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#endif

#include "psd/file_sized_memory.h"

namespace {

constexpr std::size_t kFirstBlock = std::size_t{1} << 20;

// The bytes left in `in` where it is a regular file (a redirection from a
// file), so that they are read into one block of the right size; 0 where
// that cannot be told (a pipe).
std::size_t BytesLeftIn(std::FILE* in)
{
#ifdef _WIN32
    struct _stat64 status {};
    if (_fstat64(_fileno(in), &status) != 0 || (status.st_mode & _S_IFREG) == 0) {
        return 0;
    }
    const long long at = _ftelli64(in);
#else
    struct stat status {};
    if (fstat(fileno(in), &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    const off_t at = ftello(in);
#endif
    if (at < 0 || static_cast<long long>(status.st_size) <= static_cast<long long>(at)) {
        return 0;
    }
    return static_cast<std::size_t>(static_cast<unsigned long long>(status.st_size - at));
}

// Whether `in` is a regular file that nothing has been read from, which the
// loader then reads as the named file.
bool IsRegularFileAtItsStart(std::FILE* in)
{
#ifdef _WIN32
    struct _stat64 status {};
    return _fstat64(_fileno(in), &status) == 0 && (status.st_mode & _S_IFREG) != 0 && _ftelli64(in) == 0;
#else
    struct stat status {};
    return fstat(fileno(in), &status) == 0 && S_ISREG(status.st_mode) && ftello(in) == 0;
#endif
}

}  // namespace

#ifdef __linux__
// On Linux the block is anonymous memory of its own, charged to the budget,
// grown where it lies by mremap: the kernel moves the page tables, so a pipe
// read in growing blocks costs no copies and each page is touched once, by
// the read that fills it.
CStandardInputBytes::~CStandardInputBytes()
{
    if (m_data != nullptr) {
        munmap(m_data, m_capacity);
        ReleaseFileSizedCharge(static_cast<std::int64_t>(m_capacity));
    }
}

bool CStandardInputBytes::Grow(std::size_t capacity)
{
    try {
        ChargeFileSized(static_cast<std::int64_t>(capacity - m_capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    void* block = m_data == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) {
        ReleaseFileSizedCharge(static_cast<std::int64_t>(capacity - m_capacity));
        return false;
    }
    // In huge pages where the system gives them: a file's worth of 4 KiB
    // page faults costs more than the read itself.
    madvise(block, capacity, MADV_HUGEPAGE);
    m_data = static_cast<BYTE*>(block);
    m_capacity = capacity;
    return true;
}
#else
CStandardInputBytes::~CStandardInputBytes()
{
    ReleaseFileSized(m_data);
}

bool CStandardInputBytes::Grow(std::size_t capacity)
{
    BYTE* larger = nullptr;
    try {
        larger = AllocateFileSized(static_cast<std::int64_t>(capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (m_size > 0) {
        std::memcpy(larger, m_data, m_size);
    }
    ReleaseFileSized(m_data);
    m_data = larger;
    m_capacity = capacity;
    return true;
}
#endif

bool CStandardInputBytes::ReadAll(std::FILE* in, std::string& error)
{
#ifdef _WIN32
    _setmode(_fileno(in), _O_BINARY);
#endif
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so the writer and this reader would
    // take turns every 64 KiB; a larger pipe lets each read take more at
    // once. Where the system refuses, the pipe stays as it was.
    struct stat status {};
    if (fstat(fileno(in), &status) == 0 && S_ISFIFO(status.st_mode)) {
        fcntl(fileno(in), F_SETPIPE_SZ, 1 << 20);
    }
#endif
    // One byte past a regular file's size, so that its end is met without
    // growing the block.
    const std::size_t expected = BytesLeftIn(in);
    std::size_t capacity = expected > 0 ? expected + 1 : kFirstBlock;
    for (;;) {
        if (m_size == m_capacity) {
            const std::size_t wanted = m_capacity == 0 ? capacity : std::max(m_capacity * 2, kFirstBlock);
            if (wanted <= m_capacity || !Grow(wanted)) {
                error = "standard input does not fit in the loader's memory budget (" +
                        std::to_string(FileSizedBudgetBytes() >> 20) + " MiB)";
                return false;
            }
        }
        const std::size_t read = std::fread(m_data + m_size, 1, m_capacity - m_size, in);
        m_size += read;
        if (read == 0 || m_size < m_capacity) {
            if (std::ferror(in)) {
                error = std::strerror(errno);
                return false;
            }
            if (std::feof(in)) {
                return true;
            }
        }
    }
}

bool StandardInputFor(std::FILE* in, CStandardInputBytes& bytes, PictureInput& input, std::string& error)
{
#ifdef _WIN32
    _setmode(_fileno(in), _O_BINARY);
#endif
    if (IsRegularFileAtItsStart(in)) {
        input = PictureInput::FromOpenFile(in);
        return true;
    }
    if (!bytes.ReadAll(in, error)) {
        return false;
    }
    input = PictureInput::FromMemory(bytes.Data(), bytes.Size());
    return true;
}
