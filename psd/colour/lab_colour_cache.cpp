/*
 * Works out a missed colour from its probe alone, through the table, and overwrites whatever its
 * slot held.
 */
#include "psd/colour/lab_colour_cache.h"

// Out of line, so that the lookup's loop stays small.
std::uint32_t CLabColourCache::Fill(std::uint32_t probe)
{
    const std::uint32_t lightness = (probe >> 24) - 1;
    // A second XOR with Mix undoes Probe's: at L 1, 0x9C34 ^ 0x9E37 is 0x0203, so aIndex 2 and
    // bIndex 3.
    const std::uint32_t colours = ((probe & (kSlots - 1)) ^ Mix(lightness)) & (kSlots - 1);
    int red = 0;
    int green = 0;
    int blue = 0;
    m_table.Convert(static_cast<int>(lightness), static_cast<int>(colours >> 8),
                    static_cast<int>(colours & 0xFF), red, green, blue);
    const std::uint32_t slot = (probe & 0xFF000000u) | static_cast<std::uint32_t>(red) |
                               static_cast<std::uint32_t>(green) << 8 |
                               static_cast<std::uint32_t>(blue) << 16;
    m_slots[probe & (kSlots - 1)] = slot;
    return slot;
}
