// The command line of every orvane-cli command, read one way: options before,
// between or after the operands, "--" ending them, "-" an operand (standard
// input or output), "--help" and "-h" in every command, and an unknown option
// or a missing value a usage error. A command lists its options in a table;
// its help text is made from the same table.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CliOption {
    const char* shortName;  // "-s", or null
    const char* longName;   // "--size", or null
    const char* valueName;  // "SIZE" for an option that takes a value, null for a flag
    const char* help;       // one line for the command's --help
};

struct CliCommand {
    const char* name;      // "thumbnail"
    const char* operands;  // "FILE OUT", as the usage line shows them
    const char* summary;   // one line
    std::vector<CliOption> options;
    const char* details;  // the rest of the help text: lines that end in '\n'
};

class CliArguments {
   public:
    // Whether the option was given; `name` is its long name, or its short
    // name where it has no long one.
    bool Has(const char* name) const;
    // The option's value (the last one given), or null when it was not given.
    const std::string* Value(const char* name) const;

    std::vector<std::string> operands;
    bool help = false;  // --help or -h: the rest of the line was not read

   private:
    friend bool ParseCliArguments(const CliCommand&, const std::vector<std::string>&, CliArguments&,
                                  std::string&);
    std::map<std::string, std::string> m_values;  // by the long name, else the short one
};

// Reads `arguments` (the words after the command's name) by `command`'s
// table; false with `error` set ("unknown option -x", "-s needs a SIZE") when
// the line is not one the command takes.
bool ParseCliArguments(const CliCommand& command, const std::vector<std::string>& arguments,
                       CliArguments& parsed, std::string& error);

// The command's help: its usage line, summary, options and details.
std::string CliCommandHelp(const CliCommand& command);
