// Temporary files that an interrupted run removes: while a name is held here,
// SIGINT, SIGTERM or SIGHUP (Ctrl+C or Ctrl+Break on Windows) removes the file
// before the process ends by the signal as it would have without us. A signal
// that the process was started with ignored stays ignored.
#pragma once

#include <string>

// Holds `path` until the matching ReleaseInterruptCleanup; false when every
// slot is taken (the file is then not removed on an interrupt). Safe to call
// from several threads.
bool HoldForInterruptCleanup(const std::string& path, int& slot);
void ReleaseInterruptCleanup(int slot);
