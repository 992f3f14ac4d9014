#include "desktop/pixbuf_loader/gathered_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "psd/file_sized_memory.h"

namespace {

// The first mapping, and the step each growth at least doubles by.
constexpr std::size_t kFirstCapacity = std::size_t{64} << 10;
// Where the budget refuses the double of a stream of unknown length, the
// block grows by this much instead, so that a stream that fits the budget
// is not refused for the doubling alone.
constexpr std::size_t kLeanGrowth = std::size_t{1} << 20;

}  // namespace

CGatheredBytes::~CGatheredBytes()
{
    Release();
}

void CGatheredBytes::Release()
{
    if (m_data != nullptr) {
        munmap(m_data, m_capacity);
        ReleaseFileSizedCharge(static_cast<std::int64_t>(m_capacity));
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

bool CGatheredBytes::Reserve(std::size_t capacity)
{
    if (capacity > static_cast<std::size_t>(INT64_MAX)) {
        return false;
    }
    // Only the growth is charged: the current mapping is charged already.
    const std::size_t growth = capacity - m_capacity;
    try {
        ChargeFileSized(static_cast<std::int64_t>(growth));
    } catch (const std::bad_alloc&) {
        return false;
    }
    void* block = m_data == nullptr
                      ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) {
        ReleaseFileSizedCharge(static_cast<std::int64_t>(growth));
        return false;
    }
    m_data = static_cast<std::uint8_t*>(block);
    m_capacity = capacity;
    return true;
}

bool CGatheredBytes::Append(const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0) {
        return true;
    }
    if (size > SIZE_MAX / 4 - m_size) {
        return false;
    }
    const std::size_t needed = m_size + size;
    if (needed > m_capacity) {
        // Doubling keeps the number of moves logarithmic; pages beyond the
        // end are never touched, so they cost address space only. Where the
        // budget refuses the double, exactly what is needed may still fit.
        std::size_t capacity = m_capacity == 0 ? kFirstCapacity : m_capacity * 2;
        while (capacity < needed) {
            capacity *= 2;
        }
        if (!Reserve(capacity) && !Reserve(needed)) {
            return false;
        }
    }
    std::memcpy(m_data + m_size, bytes, size);
    m_size = needed;
    return true;
}

bool CGatheredBytes::AppendRest(std::FILE* file)
{
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so its writer and this reader would
    // take turns every 64 KiB; a larger pipe lets each read take more at
    // once. Where the system refuses, the pipe stays as it was.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISFIFO(status.st_mode)) {
        fcntl(fileno(file), F_SETPIPE_SZ, 1 << 20);
    }
#endif
    for (;;) {
        if (m_size == m_capacity) {
            const std::size_t capacity = m_capacity == 0 ? kFirstCapacity : m_capacity * 2;
            if (capacity > SIZE_MAX / 4 || (!Reserve(capacity) && !Reserve(m_capacity + kLeanGrowth))) {
                return false;
            }
            // In huge pages where the system gives them: a stream's worth of
            // 4 KiB page faults costs more than the read (a 300 MB pipe took
            // 0.50 s in 4 KiB pages, 0.11 s in huge ones). Not for the
            // incremental load's small pieces, whose last huge page would
            // hold more than its file.
            madvise(m_data, m_capacity, MADV_HUGEPAGE);
        }
        const std::size_t room = m_capacity - m_size;
        const std::size_t read = std::fread(m_data + m_size, 1, room, file);
        m_size += read;
        if (read < room) {
            return true;  // the end of the file, or a read that failed
        }
    }
}
