// Where a command's output goes, as the user pointed:
// - "-" is the standard output stream given to the command;
// - a FIFO or a character device (/dev/null, /dev/stdout, a terminal's pipe)
//   is opened and written straight into;
// - a regular file, or a new name, is written whole or not at all: the bytes
//   go to a temporary file beside it (beside the target, for a symbolic link)
//   that is renamed into place once complete, with the replaced file's
//   permission bits (and, where the user may, its owner), or those of a new
//   file; an interrupted run leaves no temporary file;
// - a regular file the user cannot write, a directory and anything else are
//   refused before anything is written.
// Every failure reads as the reason only ("Permission denied", "No space
// left on device"), for a message that names the user's path.
#pragma once

#include <cstdio>
#include <string>

// The reason given for a directory where a file was expected, in the same
// words on every build (the Windows C runtime has none of its own for it).
inline constexpr const char* kIsADirectory = "Is a directory";

class OutputFile {
   public:
    OutputFile() = default;
    ~OutputFile();  // abandons an output that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Looks at what stands at `path` and decides how it will be written,
    // without changing anything; false with `error` when it is refused.
    bool Prepare(const std::string& path, std::FILE* standardOutput, std::string& error);

    // After Prepare: the stream to write into.
    bool Open(std::string& error);
    std::FILE* Stream() const { return m_stream; }

    // Finishes the output: flushes it and, for a whole-or-nothing output,
    // closes the temporary file and renames it into place.
    bool Commit(std::string& error);

    // Removes the temporary file, if any, and closes what is open.
    void Abandon();

    // Whether a failure leaves what was there untouched: true for regular
    // files; a stream or device may have taken part of the output.
    bool WholeOrNothing() const { return m_kind == Kind::Replace; }

    // After Prepare: the name the output reaches, a link's target where the
    // user's path is a symbolic link that is followed (the user's path
    // elsewhere).
    const std::string& Destination() const { return m_kind == Kind::Replace ? m_destination : m_path; }

   private:
    enum class Kind { None, StandardOutput, Straight, Replace };

    // What each system does its own way (output_file_posix.cpp,
    // output_file_windows.cpp):
    // Prepare for anything but the standard output: what stands at `path`.
    bool PrepareFile(const std::string& path, std::string& error);
    // The standard output made fit for image bytes.
    static void MakeBinary(std::FILE* stream);
    // A FIFO or device opened for writing; null with errno set.
    std::FILE* OpenStraight() const;
    // Makes the temporary file, already held for the interrupt's cleanup;
    // `failed` begins the error.
    bool OpenTemporary(const char* failed, std::string& error);
    // Renames the finished temporary file onto the destination; false with
    // the system's `reason`.
    bool RenameOntoDestination(std::string& reason) const;

    // The temporary name, which turned out not to be ours to remove, let go.
    void ForgetTemporary();
    static std::string Reason(int error);

    Kind m_kind = Kind::None;
    std::string m_path;         // as the user gave it
    std::string m_destination;  // the name renamed onto: a link's target
    std::string m_temporary;
    std::FILE* m_standardOutput = nullptr;
    std::FILE* m_stream = nullptr;
    unsigned m_mode = 0;  // POSIX permission bits of the file to make
    bool m_keepOwner = false;
    unsigned m_owner = 0;
    unsigned m_group = 0;
    int m_cleanupSlot = -1;
};
