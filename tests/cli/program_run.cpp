/*
 * Runs the command-line program as a child process and collects its exit status or signal and its
 * captured output. The constructor prepares everything, forks, and feeds the child's standard
 * input through a pipe. Output goes to temporary files instead of pipes, so a child that prints a
 * lot does not block for want of a reader. Wait reaps the child and then reads those files; the
 * destructor kills and reaps a child that was not waited for.
 */
#include "tests/cli/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace clitest {

namespace {

// A copy of the program that every user can run, whatever the build tree's
// permissions: made once, in a folder of its own under the temporary folder.
const std::string& ProgramCopy()
{
    // The static's initialiser runs once, on first use, and the process id in the folder's name
    // keeps test processes running side by side apart.
    static const std::string copy = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("orvane-cli-program-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // Set explicitly because the umask may have taken bits away at creation; other users need
        // to pass through the folder.
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        const std::filesystem::path program = folder / "orvane-cli";
        std::filesystem::copy_file(ORVANE_CLI_PROGRAM, program,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program, std::filesystem::perms(0755));
        // The path is built again because atexit takes a plain function, which cannot capture the
        // folder.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("orvane-cli-program-" + std::to_string(getpid())),
                ignored);
        });
        return program.string();
    }();
    return copy;
}

std::string ReadAll(int fd)
{
    std::string text;
    // The child wrote through a duplicate that shares this file offset, so reading would otherwise
    // start at the end.
    lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

int CaptureDescriptor()
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        throw std::runtime_error("no temporary file for a captured stream");
    }
    // The duplicate keeps the temporary file's data reachable after fclose.
    const int fd = dup(fileno(file));
    std::fclose(file);
    return fd;
}

}  // namespace

bool UnprivilegedUser(unsigned& uid, unsigned& gid)
{
    // Only root can switch to another user.
    if (geteuid() != 0) {
        return false;
    }
    const passwd* user = getpwnam("nobody");
    if (user == nullptr) {
        return false;
    }
    uid = user->pw_uid;
    gid = user->pw_gid;
    return true;
}

RunningProgram::RunningProgram(const ProgramOptions& options)
{
    const std::string& program = ProgramCopy();
    unsigned uid = 0;
    unsigned gid = 0;
    if (options.unprivileged && !UnprivilegedUser(uid, gid)) {
        throw std::runtime_error("no unprivileged user to run as");
    }
    int input[2];
    if (pipe(input) != 0) {
        throw std::runtime_error("no pipe");
    }
    m_out = CaptureDescriptor();
    m_err = CaptureDescriptor();
    int terminal = -1;
    if (options.outputToTerminal) {
        // O_NOCTTY keeps the terminal from becoming the tests' controlling terminal.
        m_terminal = posix_openpt(O_RDWR | O_NOCTTY);
        const char* name = m_terminal >= 0 && grantpt(m_terminal) == 0 && unlockpt(m_terminal) == 0
                               ? ptsname(m_terminal)
                               : nullptr;
        terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
        if (terminal < 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
    }
    std::vector<std::string> words = {program};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    // These pointers lead into the strings of `words`, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The environment made before the fork: the child of a process with
    // threads calls nothing that allocates.
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        bool replaced = false;
        for (const auto& [name, value] : options.environment) {
            // The "=" is compared too: setting HOME replaces HOME=/root but leaves HOMEPAGE=x
            // alone.
            replaced = replaced || setting.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            settings.push_back(setting);
        }
    }
    for (const auto& [name, value] : options.environment) {
        settings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(input[0], 0);
        // With a terminal, nothing is written to m_out, so the result's `out` is empty.
        dup2(terminal >= 0 ? terminal : m_out, 1);
        dup2(m_err, 2);
        close(input[0]);
        // The child must drop its copy of the write end, or its standard input would not reach end
        // of file.
        close(input[1]);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        // Groups and group id go first, since after setuid the process may no longer change them.
        if (options.unprivileged && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
        // inherited from the tests.
        _exit(127);
    }
    close(input[0]);
    if (terminal >= 0) {
        close(terminal);
    }
    // The inputs are small fixtures, within what a pipe holds.
    std::size_t written = 0;
    while (written < options.input.size()) {
        const ssize_t put = write(input[1], options.input.data() + written, options.input.size() - written);
        if (put <= 0) {
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    // Gives the child end of file on its standard input, even when no input was set.
    close(input[1]);
}

RunningProgram::~RunningProgram()
{
    if (!m_waited && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
    close(m_err);
    if (m_terminal >= 0) {
        close(m_terminal);
    }
}

void RunningProgram::Signal(int signalNumber)
{
    kill(m_pid, signalNumber);
}

ProgramResult RunningProgram::Wait()
{
    ProgramResult result;
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Keeps the destructor from signalling a process id that the system may have given to another
    // process.
    m_waited = true;
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // Read only after the child has ended, when its output is complete.
    result.out = ReadAll(m_out);
    result.err = ReadAll(m_err);
    return result;
}

ProgramResult RunProgram(const ProgramOptions& options)
{
    RunningProgram running(options);
    return running.Wait();
}

}  // namespace clitest
