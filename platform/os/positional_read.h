// Reading a regular file at known offsets, from several threads at once,
// without disturbing the stream that reads it front to back: pread on POSIX,
// ReadFile with an offset on Windows. A file already held in memory is read
// the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CPositionalFile {
   public:
    // For the regular file behind `file`; anything else (a pipe, a device, a
    // stream in memory) gives an object that is not Valid.
    explicit CPositionalFile(std::FILE* file);
    // For a file's bytes in memory, which must outlive this object.
    CPositionalFile(const void* bytes, std::uint64_t size);
    // On Windows a read with an offset also moves the handle's file pointer;
    // the destructor puts it back where it was when this object was made, so
    // that the stream reads on from where it stood. The stream must not be
    // read while this object lives.
    ~CPositionalFile();
    CPositionalFile(const CPositionalFile&) = delete;
    CPositionalFile& operator=(const CPositionalFile&) = delete;

    bool Valid() const { return m_valid; }
    // The file's size when this object was made.
    std::uint64_t Size() const { return m_size; }

    // Reads `count` bytes at `offset` into `destination`; true only when all
    // of them arrived. Safe to call from several threads at once.
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const;

   private:
    bool m_valid = false;
    std::uint64_t m_size = 0;
    bool m_inMemory = false;
    const unsigned char* m_bytes = nullptr;  // the file in memory
#ifdef _WIN32
    void* m_handle = nullptr;
    std::int64_t m_savedPointer = 0;
#else
    int m_fd = -1;
#endif
};
