/*
 * Sorts a command's words into operands and option values by its table, and lays out the help from
 * that same table. Parsing is one pass from left to right that stops at the first error or at a
 * request for help. Values stay text, and neither their range nor the number of operands is
 * checked here.
 */
#include "tools/cli_options.h"

#include <cstring>

namespace {

// The null tests come first because comparing a std::string with a null pointer is undefined.
bool Names(const CliOption& option, const std::string& word)
{
    return (option.shortName != nullptr && word == option.shortName) ||
           (option.longName != nullptr && word == option.longName);
}

// Gives both spellings of an option one key, so either sets the same entry. A table entry needs at
// least one name, or the key would be null.
const char* KeyOf(const CliOption& option)
{
    return option.longName != nullptr ? option.longName : option.shortName;
}

}  // namespace

bool CliArguments::Has(const char* name) const
{
    return m_values.count(name) != 0;
}

// The pointer leads into the map, so it lasts only until this object is parsed into again, changed
// or destroyed.
const std::string* CliArguments::Value(const char* name) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? nullptr : &found->second;
}

bool ParseCliArguments(const CliCommand& command, const std::vector<std::string>& arguments,
                       CliArguments& parsed, std::string& error)
{
    parsed = CliArguments{};
    bool optionsDone = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // The length test also guards word[0] and makes an empty word an operand.
        if (optionsDone || word.size() < 2 || word[0] != '-') {
            parsed.operands.push_back(word);  // "-" included
            continue;
        }
        if (word == "--") {
            optionsDone = true;
            continue;
        }
        // Reached only if no earlier word was wrong: "--help -x" asks for help, but "-x --help"
        // fails on an unknown -x.
        if (word == "--help" || word == "-h") {
            parsed.help = true;
            return true;
        }
        // "--name=value" for a long option, "-sVALUE" for a short one that
        // takes a value.
        std::string name = word;
        std::string attached;
        bool hasAttached = false;
        if (word.compare(0, 2, "--") == 0) {
            // Splits at the first '=', so "--format=a=b" has the value "a=b". With "--format=" the
            // value is empty but still counts as given, and the next word is not taken.
            const std::size_t equals = word.find('=');
            if (equals != std::string::npos) {
                name = word.substr(0, equals);
                attached = word.substr(equals + 1);
                hasAttached = true;
            }
        } else if (word.size() > 2) {
            // "-s256" becomes "-s" and "256". Flags cannot be run together, as the rest is taken
            // for a value.
            name = word.substr(0, 2);
            attached = word.substr(2);
            hasAttached = true;
        }
        const CliOption* option = nullptr;
        for (const CliOption& candidate : command.options) {
            if (Names(candidate, name)) {
                option = &candidate;
            }
        }
        if (option == nullptr || (hasAttached && option->valueName == nullptr)) {
            // A flag with text after it ("-qx", "--json=1") is no option of ours.
            error = (option != nullptr && word.compare(0, 2, "--") == 0) ? name + " takes no value"
                                                                         : "unknown option " + word;
            return false;
        }
        if (option->valueName == nullptr) {
            parsed.m_values[KeyOf(*option)] = "";
            continue;
        }
        if (!hasAttached) {
            if (i + 1 == arguments.size()) {
                error = name + " needs a " + option->valueName;
                return false;
            }
            // Takes the next word whatever it looks like, even "--" or "--help", and steps past
            // it.
            attached = arguments[++i];
        }
        parsed.m_values[KeyOf(*option)] = attached;
    }
    return true;
}

std::string CliCommandHelp(const CliCommand& command)
{
    std::string text = std::string("usage: orvane-cli ") + command.name;
    if (!command.options.empty()) {
        text += " [OPTIONS]";
    }
    text += std::string(" ") + command.operands + "\n\n" + command.summary + "\n";
    text += "\nOptions:\n";
    // A copy, so that the help line, which the parser handles without a table entry, does not
    // enter the command's own table.
    std::vector<CliOption> options = command.options;
    options.push_back({"-h", "--help", nullptr, "show this help and exit"});
    for (const CliOption& option : options) {
        std::string names = "  ";
        if (option.shortName != nullptr) {
            names += option.shortName;
            if (option.longName != nullptr) {
                names += ", ";
            }
        } else {
            names += "    ";
        }
        if (option.longName != nullptr) {
            names += option.longName;
        }
        if (option.valueName != nullptr) {
            names += std::string(" ") + option.valueName;
        }
        // Help texts start at column 24: "  -s SIZE" is 9 characters and gets 15 spaces. Names of
        // 24 or more keep a line to themselves.
        if (names.size() < 24) {
            names.append(24 - names.size(), ' ');
        } else {
            names += "\n" + std::string(24, ' ');
        }
        text += names + option.help + "\n";
    }
    text += "  --                    end of the options: every word after it is an operand\n";
    if (command.details != nullptr && *command.details != '\0') {
        text += std::string("\n") + command.details;
    }
    return text;
}
