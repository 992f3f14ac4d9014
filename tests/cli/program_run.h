// Running the orvane-cli program itself, as a shell would, with its standard
// streams captured: with environment variables set, bytes on its standard
// input, and (as root, off Windows) as the unprivileged user "nobody".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace clitest {

struct ProgramResult {
    int exitStatus = -1;  // -1 when it ended by a signal
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::vector<std::string> arguments;                            // after the program's name
    std::vector<std::pair<std::string, std::string>> environment;  // set for the run
    std::vector<unsigned char> input;                              // its standard input
    std::string workingDirectory;                                  // empty: the tests' own
    bool unprivileged = false;                                     // as "nobody"
    bool outputToTerminal = false;  // standard output a pseudo-terminal, as in a shell window
};

#ifndef _WIN32
// The unprivileged user's ids, when the tests run as root and the user
// exists; false otherwise (the unprivileged runs then skip).
bool UnprivilegedUser(unsigned& uid, unsigned& gid);

// A started program, for a test that acts on it while it runs.
class RunningProgram {
   public:
    explicit RunningProgram(const ProgramOptions& options);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void Signal(int signalNumber);
    ProgramResult Wait();

   private:
    int m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_terminal = -1;  // the pseudo-terminal's master side
    bool m_waited = false;
};

ProgramResult RunProgram(const ProgramOptions& options);
#endif

}  // namespace clitest
