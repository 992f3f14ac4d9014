/*
 * Derives the loader's memory budget from the machine's physical memory and sets it.
 */
#include "desktop/com/provider_memory.h"

#include <algorithm>

#include "platform/os/physical_memory.h"
#include "psd/file_sized_memory.h"

namespace {

constexpr std::uint64_t kMaxBudget = std::uint64_t{1} << 30;

}  // namespace

std::uint64_t ProviderMemoryBudget(std::uint64_t physicalBytes)
{
    if (physicalBytes == 0) {  // unknown
        return kMaxBudget;
    }
    // 2 GiB gives 512 MiB, and 4 GiB or more gives the full 1 GiB.
    return std::max<std::uint64_t>(1, std::min(kMaxBudget, physicalBytes / 4));
}

void SetProviderMemoryBudget()
{
    SetFileSizedBudgetBytes(ProviderMemoryBudget(PhysicalMemoryBytes()));
}
