/*
 * Reads a desktop entry file into groups of keys and values, and turns a command line from it into
 * the arguments a program would receive. ReadDesktopEntry resolves the file's own escapes,
 * SplitExec then applies shell-like quoting, and ExpandFieldCodes fills in one argument at a time.
 * A backslash can thus be interpreted twice, once by each of the first two steps. Splitting before
 * expanding keeps a path with spaces in one argument.
 */
#include "tests/cli/desktop_entry.h"

#include <fstream>

namespace clitest {

namespace {

std::string Unescape(const std::string& value)
{
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as an ordinary
        // character.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            default:  // GLib keeps an unknown escape as it is
                text += '\\';
                text += value[i];
        }
    }
    return text;
}

}  // namespace

DesktopEntry ReadDesktopEntry(const std::string& path)
{
    DesktopEntry entry;
    std::ifstream in(path);
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            // Indexing is enough to record the group, even if no key follows its header.
            entry[group];
            continue;
        }
        // The first equals sign divides the line, so a value may contain more of them. Spaces
        // around it are dropped, tabs are not.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        std::size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ') {
            ++start;
        }
        entry[group][key] = Unescape(line.substr(start));
    }
    return entry;
}

// Returns false for an unclosed quote or a backslash with nothing after it; `arguments` then holds
// just the words finished before that point. Quoted and plain pieces that touch form one word: a'b
// c'd gives "ab cd".
bool SplitExec(const std::string& exec, std::vector<std::string>& arguments)
{
    arguments.clear();
    std::string current;
    // Kept apart from `current` because a pair of quotes with nothing between them is still an
    // argument, though it adds no characters.
    bool inWord = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                arguments.push_back(current);
                current.clear();
                inWord = false;
            }
        } else if (c == '\'') {
            const std::size_t end = exec.find('\'', i + 1);
            if (end == std::string::npos) {
                return false;
            }
            current += exec.substr(i + 1, end - i - 1);
            i = end;
            inWord = true;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == exec.size()) {
                    return false;
                }
                if (exec[i] == '"') {
                    break;
                }
                // Inside double quotes a backslash escapes only these five characters; before
                // another one it stays in the text.
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string("$`\"\\\n").find(exec[i + 1]) != std::string::npos) {
                    ++i;
                }
                current += exec[i];
            }
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 == exec.size()) {
                return false;
            }
            current += exec[++i];
            inWord = true;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) {
        arguments.push_back(current);
    }
    return true;
}

// Inserted text is not scanned again, so a percent sign within a path stays as it is. With a size
// of 128, "%s%%" becomes "128%"; a single % at the end is kept.
std::string ExpandFieldCodes(const std::string& argument, const FieldCodes& codes)
{
    std::string text;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] != '%' || i + 1 == argument.size()) {
            text += argument[i];
            continue;
        }
        switch (argument[++i]) {
            case 's':
                text += codes.size;
                break;
            case 'i':
                text += codes.input;
                break;
            case 'u':
                text += codes.uri;
                break;
            case 'o':
                text += codes.output;
                break;
            case '%':
                text += '%';
                break;
            default:
                break;  // an unknown code is dropped, as GNOME drops it
        }
    }
    return text;
}

}  // namespace clitest
