// The one rule by which every number in a PSD file is read: most significant
// byte first, each byte taken unsigned.
#pragma once

#include <cstdint>

// Folds `count` bytes into an integer: a count of 0 or less gives 0, two
// bytes 0 to 65535 (no sign extension), four bytes the 32-bit pattern read as
// signed; of more than four bytes only the last four remain.
inline std::int32_t FoldBigEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return static_cast<std::int32_t>(value);
}
