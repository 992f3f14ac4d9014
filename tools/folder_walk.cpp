/*
 * Walks a folder tree depth first and gathers the documents in it. FindDocuments trims the given
 * name and hands it to Walk, which has ListFolder read one folder completely, sorts the result,
 * then calls itself for a subfolder and records a matching file. ListFolder has a Windows version
 * and one for other systems, and both reduce an item to the same two flags. The first folder that
 * cannot be listed ends the whole walk, with the documents found until then still in the list.
 */
#include "tools/folder_walk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif


namespace {

// Where both flags are false, as for a link to a folder, Walk passes the entry over.
struct Entry {
    std::string name;
    bool folder = false;  // a folder to enter: not one reached through a link
    bool file = false;    // a regular file, directly or through a link
};

#ifdef _WIN32
bool ListFolder(const std::string& folder, std::vector<Entry>& entries, std::string& error)
{
    WIN32_FIND_DATAA data{};
    const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return true;  // an empty drive root
        }
        // strerror takes errno numbers, not Windows codes, so access denied becomes EACCES and
        // every other failure ENOENT.
        error = folder + ": " + std::strerror(code == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
        return false;
    }
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        Entry entry;
        entry.name = name;
        const DWORD attributes = data.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entry.folder = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        } else {
            entry.file = true;
        }
        entries.push_back(entry);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return true;
}
#else
bool ListFolder(const std::string& folder, std::vector<Entry>& entries, std::string& error)
{
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent* item = readdir(directory)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat own {};
        // lstat describes a link itself, not its target, so a link to a folder does not pass for a
        // directory below.
        if (lstat(path.c_str(), &own) != 0) {
            continue;  // gone meanwhile
        }
        Entry entry;
        entry.name = name;
        if (S_ISDIR(own.st_mode)) {
            entry.folder = true;
        } else if (S_ISREG(own.st_mode)) {
            entry.file = true;
        } else if (S_ISLNK(own.st_mode)) {
            struct stat target {};
            entry.file = stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
        }
        entries.push_back(entry);
    }
    closedir(directory);
    return true;
}
#endif

bool Walk(const std::string& folder, const std::string& relative, std::vector<FoundDocument>& found,
          std::string& error)
{
    std::vector<Entry> entries;
    if (!ListFolder(folder, entries, error)) {
        return false;
    }
    // The system lists a folder in no promised order. Names compare by byte value, so "B.psd"
    // comes before "a.psd", and folders are sorted in among the files.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
#ifdef _WIN32
    const char* separator = "\\";
#else
    const char* separator = "/";
#endif
    for (const Entry& entry : entries) {
        const std::string path = folder + separator + entry.name;
        if (entry.folder) {
            // In "tree/a", with relative "a/", the subfolder "b" is walked as "tree/a/b" with
            // relative "a/b/".
            if (!Walk(path, relative + entry.name + "/", found, error)) {
                return false;
            }
        } else if (entry.file && HasDocumentExtension(entry.name)) {
            found.push_back({path, relative});
        }
    }
    return true;
}

}  // namespace

bool HasDocumentExtension(const std::string& name)
{
    // Without this test the subtraction below would wrap around for a short name and substr would
    // throw.
    if (name.size() < 4) {
        return false;
    }
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) {
        // The cast to unsigned char is needed because tolower is undefined for other negative
        // values than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return end == ".psd";
}

bool IsFolder(const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

bool FindDocuments(const std::string& folder, std::vector<FoundDocument>& found, std::string& error)
{
    // On Windows "C:\" is cut to "C:", and ListFolder's added "\*" makes it the drive's root
    // again.
    std::string top = folder;
    // "tree/" and "tree" name one folder; the root "/" stays itself.
    while (top.size() > 1 && (top.back() == '/'
#ifdef _WIN32
                              || top.back() == '\\'
#endif
                              )) {
        top.pop_back();
    }
    return Walk(top, "", found, error);
}
