/*
 * Gets the figure from GlobalMemoryStatusEx on Windows and from sysconf's page count times page
 * size elsewhere, with a failed query giving 0.
 */
#include "platform/os/physical_memory.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

std::uint64_t PhysicalMemoryBytes()
{
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the length is filled in first.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

#else
#include <unistd.h>

std::uint64_t PhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}
#endif
