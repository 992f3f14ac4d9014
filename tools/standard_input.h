// Standard input loaded exactly as a file of the same bytes is: a regular
// file standing at its start (a redirection from a file) is that file, read
// at offsets as by name; anything else (a pipe, a device, a file partly read
// already) is read whole into memory, so that the loader reads the bytes at
// offsets all the same (its layer section at its place, its image in bands).
// Bytes read into memory are counted against the loader's memory budget
// while they are held, as the load's own buffers are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "picture/picture_input.h"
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

// The input standard input `in` loads from, read into `bytes` where it has
// to be (switched to binary on Windows either way); false with `error` set
// when reading it fails.
bool StandardInputFor(std::FILE* in, CStandardInputBytes& bytes, PictureInput& input, std::string& error);
