// Reading a freedesktop entry file as the file managers' thumbnailer code
// does (GLib's key file, g_shell_parse_argv, then the field codes argument
// by argument), for the tests of the installed thumbnailer entry.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace clitest {

// Group name -> key -> value, with the string escapes (\s \n \t \r \\)
// undone; comments and blank lines skipped.
using DesktopEntry = std::map<std::string, std::map<std::string, std::string>>;
DesktopEntry ReadDesktopEntry(const std::string& path);

// An Exec value split into arguments by the shell's quoting rules, as
// g_shell_parse_argv splits it; false when the quoting is unbalanced.
bool SplitExec(const std::string& exec, std::vector<std::string>& arguments);

struct FieldCodes {
    std::string size;    // %s
    std::string input;   // %i
    std::string uri;     // %u
    std::string output;  // %o
};

// One argument with its field codes replaced and %% made %.
std::string ExpandFieldCodes(const std::string& argument, const FieldCodes& codes);

}  // namespace clitest
