#include "tools/environment_settings.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Plain decimal digits, at least `least`, below `limit`.
bool WholeNumberInRange(const std::string& text, std::uint64_t least, std::uint64_t limit)
{
    if (text.empty() || text.size() > 18) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value >= least && value < limit;
}

struct Setting {
    const char* name;
    std::uint64_t least;
    std::uint64_t limit;  // above every value taken
    const char* takes;    // what the message says it takes
};

// As the loader reads them: ORVANE_THREADS above 32 means 32 threads, and
// ORVANE_MAX_MEMORY_MB stays below 2^40 MiB.
constexpr Setting kSettings[] = {
    {"ORVANE_THREADS", 1, UINT64_C(1000000000000000000),
     "a whole number of threads, 1 or more (unset, one per core)"},
    {"ORVANE_MAX_MEMORY_MB", 1, std::uint64_t{1} << 40,
     "a whole number of mebibytes, 1 or more (unset, the budget is half the machine's memory)"},
};

}  // namespace

bool CheckLoaderEnvironment(std::string& error)
{
    for (const Setting& setting : kSettings) {
        const char* value = std::getenv(setting.name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        if (!WholeNumberInRange(value, setting.least, setting.limit)) {
            error = std::string(setting.name) + "='" + value + "' is not " + setting.takes;
            return false;
        }
    }
    return true;
}
