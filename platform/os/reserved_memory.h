// A block of address space reserved up front and filled from its start, so
// that what is written into it never moves while readers look at it: on
// Linux readable and writable at once, aligned to 2 MiB and advised as huge
// pages, its pages given as they are first written; on Windows reserved, and
// committed as it fills.
#pragma once

#include <cstddef>

class CReservedMemory {
   public:
    CReservedMemory() = default;
    ~CReservedMemory() { Release(); }
    CReservedMemory(const CReservedMemory&) = delete;
    CReservedMemory& operator=(const CReservedMemory&) = delete;

    // Reserves `bytes` of address space; false (nothing held) where the
    // system has no such range.
    bool Reserve(std::size_t bytes);
    // Makes the first `bytes` (at most Size()) ready to be written.
    bool Commit(std::size_t bytes);
    // Faults in the huge pages of the first `end` bytes by a timed write of
    // their own, before the data is written into them (inside a read a slow
    // fault could not be told), for as long as they come cheaply: the first
    // slow one ends the huge pages for the rest of the block. Nothing on
    // Windows.
    void FaultInAhead(std::size_t end);
    // Gives the address space back.
    void Release();

    unsigned char* Data() const { return m_block; }
    std::size_t Size() const { return m_bytes; }

   private:
    unsigned char* m_block = nullptr;
    std::size_t m_bytes = 0;
    std::size_t m_faulted = 0;  // the bytes whose huge pages are in
    bool m_hugePages = true;
};
