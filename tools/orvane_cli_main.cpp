// orvane-cli: the loader of the Orvane viewer on the command line.

#include <cstdio>
#include <exception>
#include <new>

#include "tools/cli.h"

#ifdef _WIN32
// Windows hands a program its command line as typed: `info *.psd` arrives
// with the asterisk. The C runtime's start-up code expands such patterns
// into the matching file names (in the ANSI code page, as argv is) when the
// program asks for it here, as other command-line tools do; a pattern that
// matches nothing stays as typed, and then names a missing file.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char** argv)
{
    try {
        return RunCli(argc, argv, stdout, stderr);
    } catch (const std::bad_alloc&) {
        // The loader turns its own allocation failures into statuses; this is
        // the tool's bookkeeping running out.
        std::fputs("orvane-cli: out of memory\n", stderr);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "orvane-cli: %s\n", failure.what());
    }
    return CLI_FAILED;
}
