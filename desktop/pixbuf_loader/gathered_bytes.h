// The bytes an incremental load is handed, gathered in one block so that the
// loader can read them at offsets (and so on several threads) once they are
// all in. The block is a mapping of its own that grows in place or is moved
// by the kernel's page tables (mremap), never copied: the gathered file costs
// its own size and no more, however small the pieces it comes in. Its size
// counts against the loader's memory budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CGatheredBytes {
   public:
    CGatheredBytes() = default;
    ~CGatheredBytes();
    CGatheredBytes(const CGatheredBytes&) = delete;
    CGatheredBytes& operator=(const CGatheredBytes&) = delete;

    // Appends `size` bytes; false (and nothing appended) when the budget or
    // the system refuses the room for them.
    bool Append(const std::uint8_t* bytes, std::size_t size);
    // Appends what `file` holds from where it stands to its end, read
    // straight into the block; false when the budget or the system refuses
    // the room for it (what was read stays). A failing read ends the bytes
    // where it failed, as the end of the file would.
    bool AppendRest(std::FILE* file);

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

    // Gives the block and its charge back; the object is empty afterwards.
    void Release();

   private:
    bool Reserve(std::size_t capacity);

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;  // the mapping's length, charged to the budget
};
