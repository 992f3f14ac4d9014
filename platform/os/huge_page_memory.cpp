#include "platform/os/huge_page_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ADDRESS_SANITIZER 1
#endif

#if !defined(_WIN32) && !defined(ORVANE_ADDRESS_SANITIZER)
#define ORVANE_HUGE_PAGE_MAPPINGS 1
#include <sys/mman.h>
#include <time.h>

#include <algorithm>

#include "platform/os/parallel_for.h"
#include "platform/os/thread_count.h"
#endif

#ifdef ORVANE_HUGE_PAGE_MAPPINGS

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A huge page is kept when its fault costs less than this much of the
// thread's time. Made from memory that is free and ready, a 2 MiB fault
// costs about 0.1 ms (its zeroing); one that the kernel must first compact
// memory for, or whose memory the hypervisor has taken back (a virtual
// machine's balloon is told of free 2 MiB blocks and drops them, so that the
// next use faults every 4 KiB of it in again), costs 3 to 5 ms.
constexpr std::int64_t kSlowHugeFaultNanoseconds = 1000000;
// At most this many threads fault a block in, each at least this many huge
// pages (a thread costs about as much to start as two faults).
constexpr std::size_t kMostFaultingThreads = 8;
constexpr std::size_t kPagesPerSlice = 8;

bool IsMapped(std::size_t bytes)
{
    return bytes >= kHugePage;
}

// The mapping's length: whole huge pages, so that the last one is not split.
std::size_t MappedLength(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

std::int64_t ThreadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Faults in the huge pages of [begin, end), one by one and timed, until one
// is slow; the pages after it are left in small pages.
void FaultInSlice(unsigned char* begin, unsigned char* end)
{
    for (unsigned char* page = begin; page < end; page += kHugePage) {
        const std::int64_t start = ThreadNanoseconds();
        // A write faults the page in (a read would map the shared zero
        // page); the byte stays zero.
        *static_cast<volatile unsigned char*>(page) = 0;
        if (ThreadNanoseconds() - start > kSlowHugeFaultNanoseconds) {
            if (page + kHugePage < end) {
                madvise(page + kHugePage, static_cast<std::size_t>(end - page) - kHugePage, MADV_NOHUGEPAGE);
            }
            return;
        }
    }
}

// Huge pages make the first touch of a large block several times cheaper,
// but only while the kernel has them ready: when it has to compact memory
// for them (the "madvise" defrag policy lets it, inside the fault), or when
// the free 2 MiB blocks are ones a hypervisor has taken back, every huge
// page costs tens of times more than the 4 KiB pages it replaces. Neither
// can be asked of the kernel beforehand, and which blocks are ready changes
// while a program runs (the balloon is told of free blocks a few seconds
// after they were freed), so the huge pages are faulted in here and timed,
// and from the first slow one on the block is left in small pages (which
// the kernel takes from the small free blocks, never compacted for nor
// handed back). The kernel hands out the blocks that are ready before the
// others (first those freed lately on the same core, then the rest), so
// once one fault is slow, the later ones on that core would be too.
//
// The faults are the kernel zeroing 2 MiB each, which the first writes of
// several drawing threads would otherwise share; a large block is therefore
// faulted in by a few threads, each over a slice of it, each slice going
// over to small pages at its own first slow fault.
// Advice only: without huge pages the block still works, just slower.
void FaultInHugePagesWhileCheap(unsigned char* block, std::size_t length)
{
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    if (madvise(block, length, MADV_HUGEPAGE) != 0) {
        return;
    }
    const std::size_t pages = length / kHugePage;
    // As many threads as any other fan-out takes (ORVANE_THREADS, where it
    // is set, else the machine's).
    const auto cores = static_cast<std::size_t>(ThreadsToUse());
    const std::size_t slices =
        std::min({cores, kMostFaultingThreads, (pages + kPagesPerSlice - 1) / kPagesPerSlice});
    const std::size_t pagesPerSlice = (pages + slices - 1) / slices;
    // Slice 0 on this thread; a slice whose thread cannot be made is faulted
    // in by another.
    const auto sliceCount = static_cast<int>((pages + pagesPerSlice - 1) / pagesPerSlice);
    ParallelFor(sliceCount, sliceCount, [&](int /*worker*/, int slice) {
        const auto first = static_cast<std::size_t>(slice) * pagesPerSlice;
        FaultInSlice(block + first * kHugePage, block + std::min(pages, first + pagesPerSlice) * kHugePage);
        return true;
    });
#else
    (void)block;
    (void)length;
#endif
}

}  // namespace

void* AllocateZeroedMemory(std::size_t bytes)
{
    if (!IsMapped(bytes)) {
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
    }
    if (bytes > SIZE_MAX - 2 * kHugePage) {
        return nullptr;
    }
    const std::size_t length = MappedLength(bytes);
    // One huge page more than needed, then the unaligned ends are returned.
    const std::size_t reserved = length + kHugePage;
    void* mapping = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (aligned > start) {
        munmap(mapping, aligned - start);
    }
    const std::uintptr_t end = start + reserved;
    if (end > aligned + length) {
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    }
    void* block = reinterpret_cast<void*>(aligned);
    FaultInHugePagesWhileCheap(static_cast<unsigned char*>(block), length);
    return block;
}

void ReleaseZeroedMemory(void* block, std::size_t bytes)
{
    if (block == nullptr) {
        return;
    }
    if (!IsMapped(bytes)) {
        std::free(block);
        return;
    }
    munmap(block, MappedLength(bytes));
}

#elif defined(_WIN32) && !defined(ORVANE_ADDRESS_SANITIZER)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// Blocks this large are their own allocation of committed pages, which the
// system hands out zeroed: calloc would take them from the heap, which for
// such sizes allocates pages all the same, and might clear them once more.
constexpr std::size_t kOwnPages = std::size_t{2} << 20;

}  // namespace

void* AllocateZeroedMemory(std::size_t bytes)
{
    if (bytes < kOwnPages) {
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
    }
    // Large pages would need the "lock pages in memory" privilege, which
    // users do not hold unless an administrator grants it: plain pages.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleaseZeroedMemory(void* block, std::size_t bytes)
{
    if (block == nullptr) {
        return;
    }
    if (bytes < kOwnPages) {
        std::free(block);
        return;
    }
    VirtualFree(block, 0, MEM_RELEASE);
}

#else

void* AllocateZeroedMemory(std::size_t bytes)
{
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void ReleaseZeroedMemory(void* block, std::size_t)
{
    std::free(block);
}

#endif
