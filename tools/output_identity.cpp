/*
 * Turns an output path into numbers and a name that compare equal when two paths land on the same
 * place. OutputFile::Prepare first resolves the destination without creating it; the numbers then
 * come from its folder or, on Windows, from the destination itself if it can be opened.
 */
#include "tools/output_identity.h"

#include <cctype>

#include "tools/output_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";

// The entry's volume serial number and file index: a link's own, not its
// target's (FILE_FLAG_OPEN_REPARSE_POINT), as the rename replaces it;
// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened.
bool FileIndexOf(const std::string& path, std::uint64_t& volume, std::uint64_t& file)
{
    // An access of 0 asks for the entry's information only, not for its contents.
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    volume = information.dwVolumeSerialNumber;
    // The high half is widened before the shift, as 32 bits cannot be shifted by 32: high 1 and
    // low 2 give 4294967298.
    file = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    return known;
}
#else
constexpr const char* kSeparators = "/";

bool FileIndexOf(const std::string& path, std::uint64_t& volume, std::uint64_t& file)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    volume = static_cast<std::uint64_t>(status.st_dev);
    file = static_cast<std::uint64_t>(status.st_ino);
    return true;
}
#endif

}  // namespace

bool IdentityOfOutput(const std::string& path, OutputIdentity& identity)
{
    OutputFile output;
    std::string error;
    if (!output.Prepare(path, nullptr, error)) {
        return false;
    }
    const std::string& destination = output.Destination();
    identity.name.clear();
#ifdef _WIN32
    if (FileIndexOf(destination, identity.volume, identity.file)) {
        return true;
    }
#endif
    const std::size_t slash = destination.find_last_of(kSeparators);
    // The slash stays with the folder, so "/a.png" gives "/" rather than an empty name; "a.png"
    // alone gives ".".
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
    identity.name = slash == std::string::npos ? destination : destination.substr(slash + 1);
#ifdef _WIN32
    // A file not yet made has no index to compare, so "A.png" and "a.png" are matched by folding
    // the name.
    for (char& c : identity.name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
#endif
    return FileIndexOf(folder, identity.volume, identity.file);
}
