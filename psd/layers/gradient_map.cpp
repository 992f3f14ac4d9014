// The block, as Photoshop writes it: version (2: 1, or 3 with the
// interpolation method), reversed (1), dithered (1), [method key (4)],
// the gradient's name (a 4-byte count of UTF-16 units, then the units),
// the colour stops (a 2-byte count; each a location 0..4096 (4), a
// midpoint in percent (4), a colour space (2: 0 for RGB), four 16-bit
// components, 2 bytes of padding), the transparency stops (a 2-byte count;
// each a location (4), a midpoint (4) and an opacity 0..255 (2)), then
// 2 (an expansion count), the smoothness 0..4096 (2), 32 (2) and the
// gradient's form (2: 0 for stops, else noise), and noise settings.
//
// Photoshop's composites show the gradient mixed by the method the block
// names (a grey of 13 under a black, orange, yellow and white perceptual
// gradient becomes (3, 0, 0), where the classic mix gives (37, 11, 0)).
// The luminance indexing the gradient is the 30/59/11 weighting threshold
// uses (the shared files map only greys, which any weighting leaves as
// they are).

#include "psd/layers/gradient_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "psd/layers/adjustment_layers.h"
#include "psd/layers/field_reader.h"
#include "psd/layers/gradient_fill.h"
#include "psd/layers/layer_records.h"

namespace {

constexpr double kLocations = 4096.0;
constexpr std::uint32_t kMaxStops = 256;

// A stop's location and midpoint; false past what Photoshop writes.
bool ReadPlace(CFieldReader& reader, GradientStop& stop)
{
    const std::uint32_t location = reader.Unsigned(4);
    const std::uint32_t midpoint = reader.Unsigned(4);
    if (reader.Failed() || location > kLocations || midpoint > 100) {
        return false;
    }
    stop.location = location / kLocations;
    stop.midpoint = std::clamp(static_cast<double>(midpoint), 1.0, 99.0) / 100.0;
    return true;
}

bool ByLocation(const GradientStop& a, const GradientStop& b)
{
    return a.location < b.location;
}

}  // namespace

bool ReadGradientMap(const std::uint8_t* data, std::size_t length, int planes, int tableSize,
                     Adjustment& adjustment)
{
    if (planes != 3 || tableSize < 2) {
        return false;
    }
    CFieldReader reader(data, length);
    const std::uint32_t version = reader.Unsigned(2);
    const bool reversed = reader.Unsigned(1) != 0;
    reader.Unsigned(1);  // dithered: the noise is not drawn
    GradientMethod method = GradientMethod::kClassic;
    if (version == 3) {
        const std::uint32_t key = reader.Unsigned(4);
        method = key == FourCharKey("Perc")   ? GradientMethod::kPerceptual
                 : key == FourCharKey("Lnr ") ? GradientMethod::kLinear
                                              : GradientMethod::kClassic;
    } else if (version != 1) {
        return false;
    }
    reader.Skip(std::uint64_t{reader.Unsigned(4)} * 2);  // the name
    const std::uint32_t colourCount = reader.Unsigned(2);
    if (reader.Failed() || colourCount < 1 || colourCount > kMaxStops) {
        return false;
    }
    std::vector<GradientStop> colours(colourCount);
    for (GradientStop& stop : colours) {
        const bool placed = ReadPlace(reader, stop);
        const std::uint32_t space = reader.Unsigned(2);
        for (int k = 0; k < 3; ++k) {
            stop.value[k] = reader.Unsigned(2) / 65535.0;
        }
        reader.Skip(4);  // the fourth component, then padding
        if (!placed || reader.Failed() || space != 0) {
            return false;
        }
    }
    const std::uint32_t opacityCount = reader.Unsigned(2);
    if (reader.Failed() || opacityCount < 1 || opacityCount > kMaxStops) {
        return false;
    }
    std::vector<GradientStop> opacities(opacityCount);
    for (GradientStop& stop : opacities) {
        const bool placed = ReadPlace(reader, stop);
        const std::uint32_t opacity = reader.Unsigned(2);
        if (!placed || reader.Failed() || opacity > 255) {
            return false;
        }
        stop.value[0] = opacity / 255.0;
    }
    reader.Unsigned(2);  // expansion count
    const std::uint32_t smoothness = reader.Unsigned(2);
    reader.Unsigned(2);
    const std::uint32_t form = reader.Unsigned(2);
    if (reader.Failed() || smoothness > kLocations || form != 0) {
        return false;
    }
    std::stable_sort(colours.begin(), colours.end(), ByLocation);
    std::stable_sort(opacities.begin(), opacities.end(), ByLocation);
    std::vector<float> sampled;
    SampleGradient(std::move(colours), opacities, method, smoothness / kLocations, tableSize, sampled);
    // The map's colours; its transparency is not drawn (Photoshop's
    // dialog offers none).
    const auto size = static_cast<std::size_t>(tableSize);
    adjustment.tables.assign(3 * size, 0.0f);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t from = reversed ? size - 1 - i : i;
        for (std::size_t k = 0; k < 3; ++k) {
            adjustment.tables[k * size + i] = sampled[from * 4 + k];
        }
    }
    adjustment.kind = AdjustmentKind::kGradientMap;
    return true;
}

void ApplyGradientMap(const Adjustment& adjustment, float* const* colour, int count)
{
    const std::size_t size = adjustment.tables.size() / 3;
    if (size < 2) {
        return;
    }
    const float last = static_cast<float>(size - 1);
    const float* tables[3] = {adjustment.tables.data(), adjustment.tables.data() + size,
                              adjustment.tables.data() + 2 * size};
    for (int i = 0; i < count; ++i) {
        const float luminance = 0.299f * colour[0][i] + 0.587f * colour[1][i] + 0.114f * colour[2][i];
        const float at = std::clamp(luminance, 0.0f, 1.0f) * last;
        // At 8 bits the table has an entry for each whole level.
        const float whole = std::round(at);
        const bool exact = size == 256 || std::fabs(at - whole) < 1e-4f;
        const std::size_t index = std::min(size - 2, static_cast<std::size_t>(exact ? whole : at));
        const float part = exact ? whole - static_cast<float>(index) : at - static_cast<float>(index);
        for (int k = 0; k < 3; ++k) {
            colour[k][i] = tables[k][index] + (tables[k][index + 1] - tables[k][index]) * part;
        }
    }
}
