// A plane of 8-bit alpha (or layer coverage), one byte a pixel, that owns
// its bytes. Its memory comes zeroed from the system (huge_page_memory.h),
// so a large plane costs nothing until it is written, and its pages are
// first touched by the threads that fill it rather than cleared on one
// thread beforehand, as a std::vector's resize would.
#pragma once

#include <cstddef>
#include <cstdint>

class CAlphaPlane {
   public:
    CAlphaPlane() = default;
    ~CAlphaPlane();
    CAlphaPlane(CAlphaPlane&& other) noexcept;
    CAlphaPlane& operator=(CAlphaPlane&& other) noexcept;
    CAlphaPlane(const CAlphaPlane&) = delete;
    CAlphaPlane& operator=(const CAlphaPlane&) = delete;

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

// Whether some byte of `plane` (rows of `width` bytes) is below 255, looked
// at in parts of rows on up to `threads` threads.
bool AnyBelowFull(const CAlphaPlane& plane, std::size_t width, int threads);
