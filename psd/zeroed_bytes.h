// A block of bytes, owned, that comes zeroed from the system
// (huge_page_memory.h): a large block costs nothing until it is written,
// and its pages are first touched by the threads that fill it rather than
// cleared on one thread beforehand, as a std::vector's resize would.
#pragma once

#include <cstddef>
#include <cstdint>

class CZeroedBytes {
   public:
    CZeroedBytes() = default;
    ~CZeroedBytes();
    CZeroedBytes(CZeroedBytes&& other) noexcept;
    CZeroedBytes& operator=(CZeroedBytes&& other) noexcept;
    CZeroedBytes(const CZeroedBytes&) = delete;
    CZeroedBytes& operator=(const CZeroedBytes&) = delete;

    // `bytes` zero bytes; false (and nothing held) where there is not that
    // much memory. Zero bytes hold nothing.
    bool Allocate(std::size_t bytes);
    void Release();

    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint8_t* begin() const { return m_data; }
    std::uint8_t* end() const { return m_data + m_size; }
    std::uint8_t& operator[](std::size_t at) const { return m_data[at]; }

   private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};
