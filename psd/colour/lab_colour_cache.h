// The colours of a Lab picture's (L, a, b) index triples, kept as they are
// worked out: neighbouring pixels of a picture are alike and flat areas and
// gradients repeat, so most pixels find their colour here with one load,
// where the table takes two scattered loads from its 1.2 MB and three
// encodings. A colour that is not here is asked of the table and kept, so
// the colours are the table's whatever is kept.
//
// A pixel is looked up through its probe: the tag L + 1 in the top byte, and
// the slot below, (a << 8 | b) ^ Mix(L) in 16 bits. Mixing L into the slot
// spreads the lightness levels of one (a, b) over the 64 Ki slots, and the
// probe still names the triple: the slot and the tag give back a and b.
// Each slot keeps the colour in its low three bytes and its tag in the top
// one, 0 while it is empty, so a slot holds the probe's colour exactly when
// the top bytes match.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32_gdi.h"
#include "psd/colour/colour_tables.h"

class CLabColourCache {
   public:
    explicit CLabColourCache(const CLabTable& table) : m_table(table), m_slots(kSlots, 0) {}

    // lightness 0..99, aIndex and bIndex 0..255, as CLabTable::Convert takes them.
    static std::uint32_t Probe(std::uint32_t lightness, std::uint32_t aIndex, std::uint32_t bIndex)
    {
        return (lightness + 1) << 24 | (((aIndex << 8 | bIndex) ^ Mix(lightness)) & (kSlots - 1));
    }

    // Replaces each of `count` probes with its colour.
    void ColoursOf(COLORREF* values, int count)
    {
        // Read once: Fill only ever writes into the slots.
        const std::uint32_t* slots = m_slots.data();
        for (int i = 0; i < count; ++i) {
            const auto probe = static_cast<std::uint32_t>(values[i]);
            std::uint32_t slot = slots[probe & (kSlots - 1)];
            if ((slot ^ probe) >> 24 != 0) {
                slot = Fill(probe);
            }
            values[i] = slot & 0x00FFFFFFu;
        }
    }

   private:
    static constexpr std::uint32_t kSlots = 1u << 16;  // 256 KiB, within the second-level cache

    static std::uint32_t Mix(std::uint32_t lightness) { return lightness * 0x9E37u; }

    std::uint32_t Fill(std::uint32_t probe);

    const CLabTable& m_table;
    std::vector<std::uint32_t> m_slots;
};
