// orvane-cli: the loader of the Orvane viewer on the command line.

#include <cstdio>
#include <exception>
#include <new>

#include "tools/cli.h"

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
