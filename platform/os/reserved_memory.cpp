#include "platform/os/reserved_memory.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>

#include <sys/mman.h>
#endif

namespace {

#ifndef _WIN32
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A huge page whose fault takes longer than this (the kernel compacting
// memory for it) ends the huge pages for the rest of the block: each later
// one would be as slow, where a 2 MiB fault from memory ready costs about
// 0.1 ms (see platform/os/huge_page_memory.cpp, which does the same).
constexpr std::int64_t kSlowHugeFaultNanoseconds = 1000000;

std::int64_t ThreadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
#endif

}  // namespace

bool CReservedMemory::Reserve(std::size_t bytes)
{
    Release();
#ifdef _WIN32
    m_block = static_cast<unsigned char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS));
#else
    // Readable and writable from the start, its pages given as they are
    // first written: changing a mapping's protection as it fills would stop
    // the threads reading beside the writer at every step.
    const std::size_t mapped = bytes + kHugePage;
    void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (aligned > start) {
        munmap(mapping, aligned - start);
    }
    if (start + mapped > aligned + bytes) {
        munmap(reinterpret_cast<void*>(aligned + bytes), start + mapped - (aligned + bytes));
    }
    m_block = reinterpret_cast<unsigned char*>(aligned);
    madvise(m_block, bytes, MADV_HUGEPAGE);
#endif
    if (m_block == nullptr) {
        return false;
    }
    m_bytes = bytes;
    m_faulted = 0;
    m_hugePages = true;
    return true;
}

bool CReservedMemory::Commit(std::size_t bytes)
{
#ifdef _WIN32
    return bytes <= m_bytes && VirtualAlloc(m_block, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
    return bytes <= m_bytes;
#endif
}

void CReservedMemory::FaultInAhead(std::size_t end)
{
#ifdef _WIN32
    (void)end;
#else
    if (!m_hugePages) {
        return;
    }
    for (; m_faulted < end && m_faulted < m_bytes; m_faulted += kHugePage) {
        const std::int64_t start = ThreadNanoseconds();
        *static_cast<volatile unsigned char*>(m_block + m_faulted) = 0;
        if (ThreadNanoseconds() - start > kSlowHugeFaultNanoseconds) {
            m_hugePages = false;
            const std::size_t next = m_faulted + kHugePage;
            if (next < m_bytes) {
                madvise(m_block + next, m_bytes - next, MADV_NOHUGEPAGE);
            }
            return;
        }
    }
#endif
}

void CReservedMemory::Release()
{
    if (m_block == nullptr) {
        return;
    }
#ifdef _WIN32
    VirtualFree(m_block, 0, MEM_RELEASE);
#else
    munmap(m_block, m_bytes);
#endif
    m_block = nullptr;
    m_bytes = 0;
}
