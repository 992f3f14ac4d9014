// Opening a file for reading while others may read it but not write it: the
// runtime's _fsopen(path, "rb", _SH_DENYWR) on Windows, and its closest honest
// POSIX equivalent elsewhere.
#pragma once

#include <cstdio>

// Why an open under the sharing rule failed, as the open found it: the
// system's error (errno, and on Windows the system's own code, which the
// runtime's errno is made from), and what that error alone does not tell:
// that the path is a directory or no regular file, or that another program
// holds the file for writing.
struct SharedReadFailure {
    enum class Kind {
        kNone,            // the open succeeded (or was not tried)
        kSystemError,     // the system refused the open: see `error`
        kDirectory,       // the path names a directory
        kNotRegularFile,  // a pipe, device or socket (POSIX)
        kHeldForWriting,  // another program holds it for writing
    };
    Kind kind = Kind::kNone;
    int error = 0;                 // errno as the open left it
    unsigned long systemCode = 0;  // Windows: the system's error code; 0 elsewhere
};

// Returns an open binary read stream, or null when the file cannot be opened
// under the sharing rule, with why in `failure` where one is given. Close it
// with fclose, which also ends the sharing rule.
//
// POSIX: only regular files are opened (directories, devices and pipes are
// refused, as _fsopen refuses them or could block on them), and the stream
// holds a shared flock on the file for as long as it is open: the open fails
// while another process holds an exclusive flock, and writers that take one
// wait until the stream is closed. flock is advisory, so a writer that takes
// no lock is not kept out.
std::FILE* OpenSharedRead(const char* path, SharedReadFailure* failure = nullptr);
