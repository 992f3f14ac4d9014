// Reads big-endian fields inside [data, data + length); every read past
// the end fails and leaves the reader failed. For the layer blocks that
// are held whole in memory (adjustments, gradient maps).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

class CFieldReader {
   public:
    CFieldReader(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length) {}
    bool Failed() const { return m_failed; }
    std::size_t Left() const { return m_failed ? 0 : m_length - m_at; }
    std::uint32_t Unsigned(int bytes)
    {
        if (m_failed || static_cast<std::size_t>(bytes) > m_length - m_at) {
            m_failed = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | m_data[m_at++];
        }
        return value;
    }
    int Signed16() { return static_cast<std::int16_t>(Unsigned(2)); }
    float Float32()
    {
        const std::uint32_t bits = Unsigned(4);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return std::isfinite(value) ? value : 0.0f;
    }
    // A count as wide as the file's own (a 32-bit count times two may pass
    // what a 32-bit size_t holds).
    void Skip(std::uint64_t count)
    {
        if (m_failed || count > m_length - m_at) {
            m_failed = true;
        } else {
            m_at += static_cast<std::size_t>(count);
        }
    }

   private:
    const std::uint8_t* m_data;
    std::size_t m_length;
    std::size_t m_at = 0;
    bool m_failed = false;
};
