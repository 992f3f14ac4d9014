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
#endif

#ifdef ORVANE_HUGE_PAGE_MAPPINGS

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool IsMapped(std::size_t bytes)
{
    return bytes >= kHugePage;
}

// The mapping's length: whole huge pages, so that the last one is not split.
std::size_t MappedLength(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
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
    // Advice only: without huge pages the block still works, just slower.
#ifdef MADV_HUGEPAGE
    madvise(block, length, MADV_HUGEPAGE);
#endif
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
