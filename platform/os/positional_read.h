// Reading a regular file at known offsets, from several threads at once,
// without disturbing the stream that reads it front to back: pread on POSIX,
// ReadFile with an offset on Windows. A file already held in memory is read
// the same way, and so are bytes still arriving (platform/os/arriving_bytes.h):
// a read, or a question about the size, waits until the bytes it needs have
// come or the input has ended, and then answers as the whole input would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CArrivingBytes;

class CPositionalFile {
   public:
    // For the regular file behind `file`; anything else (a pipe, a device, a
    // stream in memory) gives an object that is not Valid.
    explicit CPositionalFile(std::FILE* file);
    // For a file's bytes in memory, which must outlive this object.
    CPositionalFile(const void* bytes, std::uint64_t size);
    // For bytes that are still arriving, which must outlive this object.
    explicit CPositionalFile(const CArrivingBytes& arriving);
    // On Windows a read with an offset also moves the handle's file pointer;
    // the destructor puts it back where it was when this object was made, so
    // that the stream reads on from where it stood. The stream must not be
    // read while this object lives.
    ~CPositionalFile();
    CPositionalFile(const CPositionalFile&) = delete;
    CPositionalFile& operator=(const CPositionalFile&) = delete;

    bool Valid() const { return m_valid; }
    // The file's size when this object was made; for arriving bytes, their
    // size once the input has ended (it waits for that).
    std::uint64_t Size() const;
    // Whether the file holds at least `end` bytes: end <= Size(), told for
    // arriving bytes as soon as they are there.
    bool Has(std::uint64_t end) const;
    // Whether its bytes are still arriving (or were when it was made).
    bool Arriving() const { return m_arriving != nullptr; }

    // Reads `count` bytes at `offset` into `destination`; true only when all
    // of them arrived. Safe to call from several threads at once.
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const;

   private:
    bool m_valid = false;
    std::uint64_t m_size = 0;
    bool m_inMemory = false;
    const unsigned char* m_bytes = nullptr;  // the file in memory
    const CArrivingBytes* m_arriving = nullptr;
#ifdef _WIN32
    void* m_handle = nullptr;
    std::int64_t m_savedPointer = 0;
#else
    int m_fd = -1;
#endif
};
