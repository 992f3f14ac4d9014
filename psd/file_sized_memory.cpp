/*
 * Keeps one process-wide count of the bytes that file-sized buffers hold and tests requests
 * against a budget. AllocateFileSized charges the count, then allocates, and writes the size in
 * front of the buffer so that ReleaseFileSized can give back the same amount. Bare charges move
 * the same count without memory behind them. The counters are atomics shared by all threads, and
 * refusals and the peak are noted beside them for the watch.
 */
#include "psd/file_sized_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/os/huge_page_memory.h"
#include "platform/os/physical_memory.h"

namespace {

// Each block starts with its size, so that a release needs only the pointer.
constexpr std::size_t kPrefix = 16;

// Counts the sizes asked for; the prefix of each block is not included.
std::atomic<std::uint64_t> g_bytesInUse{0};
// 0 until the budget is first needed or set.
std::atomic<std::uint64_t> g_budget{0};

std::atomic<std::uint64_t> g_refusals{0};
std::atomic<std::uint64_t> g_peak{0};

void NotePeak(std::uint64_t inUse)
{
    std::uint64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`, so the loop ends as soon as another thread has stored a
    // value at least as high.
    while (inUse > peak && !g_peak.compare_exchange_weak(peak, inUse, std::memory_order_relaxed)) {
    }
}

void NoteRefusal()
{
    g_refusals.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t BudgetFromEnvironment()
{
    const char* setting = std::getenv("ORVANE_MAX_MEMORY_MB");
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        const unsigned long long mebibytes = std::strtoull(setting, &end, 10);
        // The upper limit keeps the shift by 20 below 2^60. Trailing characters, as in "512MB",
        // make the setting ignored.
        if (*end == '\0' && mebibytes > 0 && mebibytes < (std::uint64_t{1} << 40)) {
            return mebibytes << 20;
        }
    }
    std::uint64_t budget = PhysicalMemoryBytes() / 2;
    if (budget == 0) {
        budget = std::uint64_t{1} << 30;
    }
    // Caps only the default; a value from the environment has already been returned above.
    if (sizeof(void*) < 8 && budget > (std::uint64_t{1} << 30)) {
        budget = std::uint64_t{1} << 30;
    }
    return budget;
}

}  // namespace

std::int64_t SizeProduct(std::initializer_list<std::int64_t> factors)
{
    std::int64_t product = 1;
    for (std::int64_t factor : factors) {
        // Overflow at any step ends in -1, even if a later factor is 0, so the order of factors
        // can matter. An empty list gives 1.
        if (__builtin_mul_overflow(product, factor, &product)) {
            return -1;
        }
    }
    return product;
}

std::uint64_t FileSizedBudgetBytes()
{
    std::uint64_t budget = g_budget.load();
    if (budget == 0) {
        std::uint64_t unset = 0;
        budget = BudgetFromEnvironment();
        // If another thread set the budget first, the failed exchange puts its value in `unset`,
        // and both go on with the same budget.
        if (!g_budget.compare_exchange_strong(unset, budget)) {
            budget = unset;  // set meanwhile
        }
    }
    return budget;
}

void SetFileSizedBudgetBytes(std::uint64_t bytes)
{
    g_budget.store(bytes != 0 ? bytes : BudgetFromEnvironment());
}

std::uint64_t FileSizedBytesInUse()
{
    return g_bytesInUse.load();
}

bool FileSizedBudgetAllows(std::int64_t size)
{
    if (size < 0) {
        NoteRefusal();
        return false;
    }
    const std::uint64_t budget = FileSizedBudgetBytes();
    const std::uint64_t inUse = g_bytesInUse.load();
    // Subtracting from the budget avoids an overflow in inUse + size, and the first test keeps the
    // subtraction from wrapping. With a budget of 1000 and a size of 300, 700 in use passes and
    // 701 is refused.
    if (static_cast<std::uint64_t>(size) > budget || inUse > budget - static_cast<std::uint64_t>(size)) {
        NoteRefusal();
        return false;
    }
    NotePeak(inUse + static_cast<std::uint64_t>(size));
    return true;
}

void ChargeFileSized(std::int64_t size)
{
    if (size < 0) {
        NoteRefusal();
        throw std::bad_alloc();
    }
    const auto bytes = static_cast<std::uint64_t>(size);
    const std::uint64_t budget = FileSizedBudgetBytes();
    std::uint64_t inUse = g_bytesInUse.load();
    do {
        if (bytes > budget || inUse > budget - bytes) {
            NoteRefusal();
            throw std::bad_alloc();
        }
    } while (!g_bytesInUse.compare_exchange_weak(inUse, inUse + bytes));
    NotePeak(inUse + bytes);
}

void ChargeFileSizedOutright(std::int64_t size)
{
    if (size > 0) {
        g_bytesInUse += static_cast<std::uint64_t>(size);
    }
}

void StartFileSizedWatch()
{
    g_refusals.store(0);
    // Starts from what is held now, not 0, so the peak covers buffers that were alive before the
    // watch.
    g_peak.store(g_bytesInUse.load());
}

std::uint64_t FileSizedRefusals()
{
    return g_refusals.load();
}

std::uint64_t FileSizedPeakSinceWatch()
{
    return g_peak.load();
}

void ReleaseFileSizedCharge(std::int64_t size)
{
    if (size > 0) {
        g_bytesInUse -= static_cast<std::uint64_t>(size);
    }
}

BYTE* AllocateFileSized(std::int64_t size)
{
    ChargeFileSized(size);
    const auto bytes = static_cast<std::uint64_t>(size);
    // The comparison keeps the added prefix from wrapping size_t. A size of 0 still yields a
    // block, and so a non-null pointer.
    void* block = bytes <= std::numeric_limits<std::size_t>::max() - kPrefix
                      ? AllocateZeroedMemory(static_cast<std::size_t>(bytes) + kPrefix)
                      : nullptr;
    if (block == nullptr) {
        // The charge was already taken, so it has to be given back before the throw.
        g_bytesInUse -= bytes;
        NoteRefusal();
        throw std::bad_alloc();
    }
    std::memcpy(block, &bytes, sizeof bytes);
    return static_cast<BYTE*>(block) + kPrefix;
}

void ReleaseFileSized(BYTE* buffer)
{
    if (buffer == nullptr) {
        return;
    }
    // The buffer must come from AllocateFileSized, since the size is read from the bytes in front
    // of it.
    BYTE* block = buffer - kPrefix;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    g_bytesInUse -= bytes;
    ReleaseZeroedMemory(block, static_cast<std::size_t>(bytes) + kPrefix);
}
