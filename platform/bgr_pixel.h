// One pixel of a 24-bit DIB: a COLORREF (red in its low byte, then green,
// then blue) stored as the blue, green and red bytes that GDI lays out.
#pragma once

#include <cstdint>

// Two overlapping 16-bit stores (green twice) rather than three byte stores:
// a byte store may alias anything, so after one the compiler would reload
// whatever the caller holds in memory (the surface it draws on) for the next
// pixel; a 16-bit store cannot, so a loop of these keeps that in registers.
// The stores touch only the pixel's three bytes; the packed struct tells the
// compiler (and the sanitizers) that they need not be aligned.
inline void StoreBgrPixel(std::uint8_t* pixel, std::uint32_t colour)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stores below lay out a little-endian word");
    struct __attribute__((packed)) UnalignedWord {
        std::uint16_t value;
    };
    // Swapping the bytes of the colour's low half gives green then red, of
    // the half above blue then green.
    reinterpret_cast<UnalignedWord*>(pixel + 1)->value =
        __builtin_bswap16(static_cast<std::uint16_t>(colour));
    reinterpret_cast<UnalignedWord*>(pixel)->value =
        __builtin_bswap16(static_cast<std::uint16_t>(colour >> 8));
}
