/*
 * Asks the system whether a stream's descriptor is a terminal, and builds on that to tell whether
 * two streams share one.
 */
#include "tools/terminal.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

bool IsTerminal(std::FILE* stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool ShareOneTerminal(std::FILE* first, std::FILE* second)
{
    if (!IsTerminal(first) || !IsTerminal(second)) {
        return false;
    }
#ifdef _WIN32
    return true;
#else
    struct stat a {};
    struct stat b {};
    // Compares st_rdev, the device itself, not the st_dev holding its node; a failed fstat counts
    // as not shared.
    return fstat(fileno(first), &a) == 0 && fstat(fileno(second), &b) == 0 && a.st_rdev == b.st_rdev;
#endif
}
