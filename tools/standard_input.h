// Standard input read whole into memory, so that a document piped in loads
// exactly as a file of the same bytes does (the loader reads the bytes at
// offsets: its layer section at its place, its image in bands). The bytes
// are counted against the loader's memory budget while they are held, as
// the load's own buffers are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/win32_gdi.h"

class CStandardInputBytes {
   public:
    CStandardInputBytes() = default;
    ~CStandardInputBytes();
    CStandardInputBytes(const CStandardInputBytes&) = delete;
    CStandardInputBytes& operator=(const CStandardInputBytes&) = delete;

    // Reads `in` (switched to binary on Windows) from where it stands to
    // its end; false with `error` set when a read fails or the bytes would
    // take the loader past its memory budget.
    bool ReadAll(std::FILE* in, std::string& error);

    const BYTE* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

   private:
    bool Grow(std::size_t capacity);

    BYTE* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
