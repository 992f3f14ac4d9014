// A bounds-checked little-endian reader over resource bytes. Reading past the
// end yields zeros and clears Ok(), so that a parser can read a whole record
// and test once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/user/res_file.h"

namespace orvane::res {

class ByteReader {
   public:
    ByteReader(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

    bool Ok() const { return m_ok; }
    std::size_t Offset() const { return m_offset; }
    std::size_t Remaining() const { return m_offset < m_size ? m_size - m_offset : 0; }

    std::uint8_t U8()
    {
        if (!Need(1)) {
            return 0;
        }
        return m_bytes[m_offset++];
    }
    std::uint16_t U16()
    {
        if (!Need(2)) {
            return 0;
        }
        const auto value = static_cast<std::uint16_t>(m_bytes[m_offset] | (m_bytes[m_offset + 1] << 8));
        m_offset += 2;
        return value;
    }
    std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
    std::uint32_t U32()
    {
        const std::uint32_t low = U16();
        const std::uint32_t high = U16();
        return low | (high << 16);
    }
    void Skip(std::size_t count)
    {
        if (Need(count)) {
            m_offset += count;
        }
    }
    void Seek(std::size_t offset)
    {
        if (offset > m_size) {
            m_ok = false;
            m_offset = m_size;
            return;
        }
        m_offset = offset;
    }
    // Moves to the next multiple of `alignment` counted from `origin`.
    void AlignTo(std::size_t alignment, std::size_t origin = 0)
    {
        const std::size_t misalign = (m_offset - origin) % alignment;
        if (misalign != 0) {
            Skip(alignment - misalign);
        }
    }
    std::u16string Utf16(std::size_t count)
    {
        std::u16string text;
        if (!Need(count * 2)) {
            return text;
        }
        text.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            text.push_back(static_cast<char16_t>(U16()));
        }
        return text;
    }
    // A zero-terminated UTF-16 string; a missing terminator clears Ok().
    std::u16string Sz()
    {
        std::u16string text;
        for (;;) {
            const std::uint16_t c = U16();
            if (!m_ok || c == 0) {
                return text;
            }
            text.push_back(static_cast<char16_t>(c));
        }
    }
    // The resource format's "string or ordinal": 0xFFFF then an ordinal, or a
    // zero-terminated string (empty when the first unit is 0).
    ResourceId SzOrOrd()
    {
        if (Need(2) && m_bytes[m_offset] == 0xFF && m_bytes[m_offset + 1] == 0xFF) {
            m_offset += 2;
            return ResourceId::Ordinal(U16());
        }
        return ResourceId::Name(Sz());
    }

   private:
    bool Need(std::size_t count)
    {
        if (!m_ok || count > Remaining()) {
            m_ok = false;
            return false;
        }
        return true;
    }

    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

}  // namespace orvane::res
