// Selective colour, as Photoshop's composites show it: each range weighs a
// pixel by how far it belongs there, from the pixel's own channels (reds:
// how far red, the largest, lies above the middle channel; yellows: how far
// the middle one lies above blue, the smallest; and so round the wheel;
// whites and blacks: how far the smallest channel lies above half, or the
// largest below it; neutrals: what the two leave). Each channel moves
// against its ink by the range's weight times the ink added, black ink
// adding to each (-(1 + ink) x black - ink), scaled in relative mode by the
// ink the channel has, and kept within the channel's range. ag-psd's
// adjustments file (reds: cyan +15%, magenta -14%, yellow +33%, black +6%,
// absolute) turns its orange (255, 124, 0) into Photoshop's (226, 136, 0).
//
// The block: version (2: 1), method (2: 0 relative, 1 absolute), then ten
// records of cyan, magenta, yellow and black in percent (each 2, signed),
// the first unused.

#include "psd/layers/colour_adjustments.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint32_t Be16(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
}

enum Range { kReds, kYellows, kGreens, kCyans, kBlues, kMagentas, kWhites, kNeutrals, kBlacks };

}  // namespace

bool ReadSelectiveColour(const std::uint8_t* data, std::size_t length, SelectiveColour& settings)
{
    constexpr std::size_t kBytes = 4 + 10 * 8;
    if (data == nullptr || length < kBytes || Be16(data) != 1 || Be16(data + 2) > 1) {
        return false;
    }
    settings = SelectiveColour();
    settings.relative = Be16(data + 2) == 0;
    for (int range = 0; range < 9; ++range) {
        for (int ink = 0; ink < 4; ++ink) {
            const int percent = static_cast<std::int16_t>(Be16(data + 4 + 8 * (range + 1) + 2 * ink));
            if (percent < -100 || percent > 100) {
                return false;
            }
            settings.shifts[range][ink] = static_cast<float>(percent) / 100.0f;
        }
    }
    return true;
}

void ApplySelectiveColour(const SelectiveColour& settings, float* const* colour, int count)
{
    for (int i = 0; i < count; ++i) {
        const float rgb[3] = {colour[0][i], colour[1][i], colour[2][i]};
        const float high = std::max({rgb[0], rgb[1], rgb[2]});
        const float low = std::min({rgb[0], rgb[1], rgb[2]});
        const float middle = rgb[0] + rgb[1] + rgb[2] - high - low;
        float weight[9] = {};
        // A channel that ties for the largest or smallest gives its ranges
        // no weight: max - mid or mid - min is then 0.
        weight[kReds] = rgb[0] == high ? high - middle : 0.0f;
        weight[kGreens] = rgb[1] == high ? high - middle : 0.0f;
        weight[kBlues] = rgb[2] == high ? high - middle : 0.0f;
        weight[kCyans] = rgb[0] == low ? middle - low : 0.0f;
        weight[kMagentas] = rgb[1] == low ? middle - low : 0.0f;
        weight[kYellows] = rgb[2] == low ? middle - low : 0.0f;
        weight[kWhites] = low > 0.5f ? (low - 0.5f) * 2.0f : 0.0f;
        weight[kBlacks] = high < 0.5f ? (0.5f - high) * 2.0f : 0.0f;
        weight[kNeutrals] = std::max(0.0f, 1.0f - (std::fabs(high - 0.5f) + std::fabs(low - 0.5f)));
        for (int k = 0; k < 3; ++k) {
            const float value = rgb[k];
            float change = 0.0f;
            for (int range = 0; range < 9; ++range) {
                if (weight[range] <= 0.0f) {
                    continue;
                }
                const float ink = settings.shifts[range][k];
                const float black = settings.shifts[range][3];
                float shift = (-1.0f - ink) * black - ink;
                if (settings.relative) {
                    shift *= 1.0f - value;
                }
                change += weight[range] * std::clamp(shift, -value, 1.0f - value);
            }
            colour[k][i] = std::clamp(value + change, 0.0f, 1.0f);
        }
    }
}
