// Opening a file for reading while others may read it but not write it: the
// runtime's _fsopen(path, "rb", _SH_DENYWR) on Windows, and its closest honest
// POSIX equivalent elsewhere.
#pragma once

#include <cstdio>

// Returns an open binary read stream, or null when the file cannot be opened
// under the sharing rule. Close it with fclose, which also ends the sharing rule.
//
// POSIX: only regular files are opened (directories, devices and pipes are
// refused, as _fsopen refuses them or could block on them), and the stream
// holds a shared flock on the file for as long as it is open: the open fails
// while another process holds an exclusive flock, and writers that take one
// wait until the stream is closed. flock is advisory, so a writer that takes
// no lock is not kept out.
std::FILE* OpenSharedRead(const char* path);
