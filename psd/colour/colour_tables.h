// An exact table form of the Lab conversion, so that converting a colour
// costs a few lookups instead of the conversion's arithmetic and three calls
// of pow. The table is filled by the very expressions of
// colour_conversions.h, evaluated in the same order, so the integers it gives
// are those of the formulas for every input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "psd/colour_conversions.h"

// ConvertLab followed by the clamp to 0..255, for every integer L in 0..99
// and a, b in -128..127, which is every input the renderer gives it.
//
// ConvertXyz's linear red, green and blue are sums of a part that depends on
// L and a (through X and Y) and a part that depends on L and b (through Z);
// the two parts are tabled per (L, a) and (L, b) exactly as ConvertXyz forms
// them. The gamma encoding that follows, truncated and clamped, is a
// non-decreasing step function of the linear value with 255 steps; the
// smallest linear value that reaches each step is found once by bisection on
// the function itself, and a fine grid over 0..1 with at most one step per
// cell turns each lookup into one comparison.
class CLabTable {
   public:
    CLabTable();

    // lightness 0..99, aIndex = a + 128 and bIndex = b + 128, each 0..255.
    void Convert(int lightness, int aIndex, int bIndex, int& red, int& green, int& blue) const
    {
        const Part& first = m_aParts[lightness * 256 + aIndex];
        const Part& second = m_bParts[lightness * 256 + bIndex];
        red = Encode(first.red - second.red);
        green = Encode(first.green + second.green);
        blue = Encode(first.blue + second.blue);
    }

    // The clamped, truncated gamma encoding of one linear value, as ConvertXyz
    // and the renderer's clamp give it.
    static int EncodeExactly(double linear);

   private:
    static constexpr int kCells = 8192;  // 1/8192 is below the narrowest step

    struct Part {
        double red;
        double green;
        double blue;
    };

    int Encode(double linear) const
    {
        // Below 0 lies in cell 0 (all 0), above 1 in the last cell (all 255);
        // min and max rather than branches, which out-of-gamut colours would
        // make unpredictable.
        const double scaled = std::max(0.0, std::min(linear * kCells, kCells - 1.0));
        const int cell = static_cast<int>(scaled);
        const int base = m_cellBase[cell];
        if (base < 0) {
            return EncodeExactly(linear);
        }
        return base + (linear >= m_cellNext[cell] ? 1 : 0);
    }

    Part m_aParts[100 * 256];
    Part m_bParts[100 * 256];
    std::int16_t m_cellBase[kCells];  // the step at the start of each cell; -1: use the formula
    double m_cellNext[kCells];        // where in the cell the next step starts, or infinity
};
const CLabTable& LabTable();
