// What an output path lands on, told by the file system rather than by the
// path's letters, so that a batch can refuse two inputs that would write one
// file before anything is written. An output is written beside its
// destination and renamed onto it (tools/output_file.h), so what it lands on
// is a name in a folder: the folder is told by its device and inode (on
// Windows its volume's serial number and file index), which "." and "..",
// a folder's links and (on Windows) letters of another case do not change.
// Off Windows the destination is the end of the symbolic links the output
// follows; on Windows the rename replaces a link itself, and a file already
// there is told by its own index, which its short 8.3 name shares.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

struct OutputIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::string name;  // within the folder; empty where the file itself was told

    bool operator<(const OutputIdentity& other) const
    {
        return std::tie(volume, file, name) < std::tie(other.volume, other.file, other.name);
    }
};

// False when the path reaches no folder to put a file in (it is missing, or
// the output will be refused when it is prepared): such an output then
// fails alone, with its reason.
bool IdentityOfOutput(const std::string& path, OutputIdentity& identity);
