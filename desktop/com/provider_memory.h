// The loader's memory budget inside the provider. Explorer's thumbnail
// process is one the user never sees, beside whatever they are doing: the
// loader may hold at most a quarter of the machine's memory there, and never
// more than 1 GiB, so that a file that needs more fails at once.
#pragma once

#include <cstdint>

std::uint64_t ProviderMemoryBudget(std::uint64_t physicalBytes);
void SetProviderMemoryBudget();
