#include "psd/colour/colour_tables.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

int Clamp(int value)
{
    return std::min(255, std::max(0, value));
}

// ConvertXyz's encoding of one linear value, written once more so that it can
// be evaluated alone: the same expression in the same order.
int EncodeFormula(double linear)
{
    const double encoded =
        linear > 0.0031308 ? 1.055 * std::pow(linear, 0.4166666666666667) - 0.055 : 12.92 * linear;
    return Clamp(static_cast<int>(encoded * 256.0));
}

std::uint64_t BitsOf(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double DoubleOf(std::uint64_t bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

int CLabTable::EncodeExactly(double linear)
{
    return EncodeFormula(linear);
}

CLabTable::CLabTable()
{
    for (int lightness = 0; lightness < 100; ++lightness) {
        const double fy = (lightness + 16.0) / 116.0;
        const double y = 100.0 * LabInverseCompand(fy) / 100.0;
        for (int index = 0; index < 256; ++index) {
            const int a = index - 128;
            const double fx = a / 500.0 + fy;
            const double x = 95.047 * LabInverseCompand(fx) / 100.0;
            m_aParts[lightness * 256 + index] =
                Part{3.2406 * x - 1.5372 * y, -0.9689 * x + 1.8758 * y, 0.0557 * x - 0.204 * y};
            const int b = index - 128;
            const double fz = fy - b / 200.0;
            const double z = 108.883 * LabInverseCompand(fz) / 100.0;
            m_bParts[lightness * 256 + index] = Part{0.4986 * z, 0.0415 * z, 1.057 * z};
        }
    }

    // steps[k]: the smallest positive value whose encoding reaches k, by
    // bisection over the ordered bit patterns of positive doubles.
    double steps[257];
    steps[0] = 0.0;
    const std::uint64_t top = BitsOf(1.0);  // encodes to 256, clamped to 255
    for (int k = 1; k <= 255; ++k) {
        std::uint64_t low = 0;  // encodes below k
        std::uint64_t high = top;
        while (high - low > 1) {
            const std::uint64_t middle = low + (high - low) / 2;
            if (EncodeFormula(DoubleOf(middle)) >= k) {
                high = middle;
            } else {
                low = middle;
            }
        }
        steps[k] = DoubleOf(high);
    }
    steps[256] = std::numeric_limits<double>::infinity();
    int step = 0;
    for (int i = 0; i < kCells; ++i) {
        const double start = static_cast<double>(i) / kCells;
        const double end = static_cast<double>(i + 1) / kCells;
        while (step < 255 && steps[step + 1] <= start) {
            ++step;
        }
        const double next = steps[step + 1];
        // The cells are finer than the narrowest step, so a second step in one
        // cell cannot happen; should it, that cell evaluates the formula.
        const bool twoSteps = next < end && step + 2 <= 256 && steps[step + 2] < end;
        m_cellBase[i] = static_cast<std::int16_t>(twoSteps ? -1 : step);
        m_cellNext[i] = next < end ? next : std::numeric_limits<double>::infinity();
    }
}

const CLabTable& LabTable()
{
    static const CLabTable* table = new CLabTable;  // kept for the process's life
    return *table;
}
