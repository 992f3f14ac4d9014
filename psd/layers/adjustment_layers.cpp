// The adjustments' arithmetic, where Photoshop does not publish it, was
// fitted to the composites Photoshop saved beside such layers.

#include "psd/layers/adjustment_layers.h"

#include <algorithm>
#include <cmath>

#include "psd/layers/field_reader.h"
#include "psd/layers/gradient_map.h"
#include "psd/layers/layer_records.h"

namespace {

float Clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

// The entries of a table: one for each sample of an 8-bit document, as
// Photoshop's own tables have; at 16 bits a finer table, interpolated.
int TableSize(const Adjustment& adjustment)
{
    return adjustment.sampleMax <= 255.0f ? 256 : kAdjustmentTableSize;
}

float Lookup(const float* table, int size, float value)
{
    const float at = Clamp01(value) * static_cast<float>(size - 1);
    const int index = std::min(size - 2, static_cast<int>(at));
    const float part = at - static_cast<float>(index);
    return table[index] + (table[index + 1] - table[index]) * part;
}

// Tables start as the identity; each plane's own adjustment and the
// composite one (applied after it) are composed into them.
void IdentityTables(Adjustment& adjustment, int planes)
{
    const int size = TableSize(adjustment);
    adjustment.kind = AdjustmentKind::kChannelTables;
    adjustment.tables.assign(static_cast<std::size_t>(planes) * static_cast<std::size_t>(size), 0.0f);
    for (int k = 0; k < planes; ++k) {
        float* table =
            adjustment.tables.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(size);
        for (int i = 0; i < size; ++i) {
            table[i] = static_cast<float>(i) / static_cast<float>(size - 1);
        }
    }
}

template <typename Function>
void ComposeIntoTable(Adjustment& adjustment, int plane, Function function)
{
    // Each stage gives whole samples of the document's depth.
    const int size = TableSize(adjustment);
    float* table =
        adjustment.tables.data() + static_cast<std::size_t>(plane) * static_cast<std::size_t>(size);
    const float levels = adjustment.sampleMax;
    for (int i = 0; i < size; ++i) {
        table[i] = std::round(Clamp01(function(table[i])) * levels) / levels;
    }
}

// A curve through points (input, output) in 0..255, as Photoshop draws
// it: a natural cubic spline, flat beyond its first and last points.
struct Curve {
    int count = 0;
    float x[20] = {};
    float y[20] = {};
    float second[20] = {};

    bool Prepare()
    {
        for (int i = 1; i < count; ++i) {
            if (!(x[i] > x[i - 1])) {
                return false;
            }
        }
        // The tridiagonal system of the second derivatives, zero at the ends.
        float upper[20] = {};
        second[0] = 0.0f;
        for (int i = 1; i < count - 1; ++i) {
            const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
            const float p = sig * second[i - 1] + 2.0f;
            second[i] = (sig - 1.0f) / p;
            float u = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
            upper[i] = (6.0f * u / (x[i + 1] - x[i - 1]) - sig * upper[i - 1]) / p;
        }
        second[count - 1] = 0.0f;
        for (int i = count - 2; i >= 0; --i) {
            second[i] = second[i] * second[i + 1] + upper[i];
        }
        return true;
    }

    float operator()(float value) const
    {
        const float at = value * 255.0f;
        if (at <= x[0]) {
            return y[0] / 255.0f;
        }
        if (at >= x[count - 1]) {
            return y[count - 1] / 255.0f;
        }
        int low = 0;
        while (low + 1 < count - 1 && x[low + 1] < at) {
            ++low;
        }
        const int high = low + 1;
        const float h = x[high] - x[low];
        const float a = (x[high] - at) / h;
        const float b = (at - x[low]) / h;
        const float out = a * y[low] + b * y[high] +
                          ((a * a * a - a) * second[low] + (b * b * b - b) * second[high]) * h * h / 6.0f;
        return out / 255.0f;
    }
};

bool ReadCurvePoints(CFieldReader& reader, Curve& curve)
{
    const std::uint32_t count = reader.Unsigned(2);
    if (reader.Failed() || count < 2 || count > 19) {
        return false;
    }
    curve.count = static_cast<int>(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        curve.y[i] = static_cast<float>(reader.Unsigned(2));
        curve.x[i] = static_cast<float>(reader.Unsigned(2));
        if (curve.x[i] > 255.0f || curve.y[i] > 255.0f) {
            return false;
        }
    }
    return !reader.Failed() && curve.Prepare();
}

// Channel index 0 is the composite; 1.. the document's planes.
bool ReadCurves(CFieldReader reader, int planes, Adjustment& adjustment)
{
    const std::uint32_t isMap = reader.Unsigned(1);
    const std::uint32_t version = reader.Unsigned(2);
    const std::uint32_t present = reader.Unsigned(4);
    if (reader.Failed() || isMap != 0 || (version != 1 && version != 4)) {
        return false;
    }
    Curve curves[kMaxAdjustmentPlanes + 1];
    bool has[kMaxAdjustmentPlanes + 1] = {};
    if (version == 1) {
        for (int channel = 0; channel < 32; ++channel) {
            if ((present & (1u << channel)) == 0) {
                continue;
            }
            Curve curve;
            if (!ReadCurvePoints(reader, curve)) {
                return false;
            }
            if (channel <= planes) {
                curves[channel] = curve;
                has[channel] = true;
            }
        }
        // The extra section repeats the curves with their channels named.
        if (reader.Left() >= 10 && reader.Unsigned(4) == FourCharKey("Crv ")) {
            reader.Unsigned(2);
            const std::uint32_t count = reader.Unsigned(4);
            if (count > 64) {
                return false;
            }
            std::fill(std::begin(has), std::end(has), false);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t channel = reader.Unsigned(2);
                Curve curve;
                if (!ReadCurvePoints(reader, curve)) {
                    return false;
                }
                if (channel <= static_cast<std::uint32_t>(planes)) {
                    curves[channel] = curve;
                    has[channel] = true;
                }
            }
        }
    } else {
        return false;
    }
    IdentityTables(adjustment, planes);
    for (int k = 0; k < planes; ++k) {
        if (has[k + 1]) {
            ComposeIntoTable(adjustment, k, curves[k + 1]);
        }
        if (has[0] && planes > 1) {
            ComposeIntoTable(adjustment, k, curves[0]);
        }
    }
    if (planes == 1 && has[0] && !has[1]) {
        ComposeIntoTable(adjustment, 0, curves[0]);
    }
    return true;
}

struct LevelsRecord {
    float inBlack = 0, inWhite = 255, outBlack = 0, outWhite = 255, gamma = 1;
    bool identity = true;
    float operator()(float value) const
    {
        const float in = Clamp01((value * 255.0f - inBlack) / std::max(1.0f, inWhite - inBlack));
        // Photoshop limits the gamma curve's slope near black (to 4, fitted
        // to its composites: 3.6 to 4.2 fit), where a power above 1 would
        // rise steeply from 0.
        const float shaped = std::min(std::pow(in, 1.0f / gamma), 4.0f * in);
        return (outBlack + (outWhite - outBlack) * shaped) / 255.0f;
    }
};

bool ReadLevels(CFieldReader reader, int planes, Adjustment& adjustment)
{
    const std::uint32_t version = reader.Unsigned(2);
    if (reader.Failed() || version != 2) {
        return false;
    }
    LevelsRecord records[kMaxAdjustmentPlanes + 1];
    for (int i = 0; i <= planes && reader.Left() >= 10; ++i) {
        LevelsRecord& record = records[i];
        record.inBlack = static_cast<float>(reader.Unsigned(2));
        record.inWhite = static_cast<float>(reader.Unsigned(2));
        record.outBlack = static_cast<float>(reader.Unsigned(2));
        record.outWhite = static_cast<float>(reader.Unsigned(2));
        const std::uint32_t gamma = reader.Unsigned(2);
        if (record.inBlack > 255 || record.inWhite > 255 || record.outBlack > 255 || record.outWhite > 255 ||
            gamma < 10 || gamma > 999) {
            return false;
        }
        record.gamma = static_cast<float>(gamma) / 100.0f;
        record.identity = record.inBlack == 0 && record.inWhite == 255 && record.outBlack == 0 &&
                          record.outWhite == 255 && gamma == 100;
    }
    if (reader.Failed()) {
        return false;
    }
    IdentityTables(adjustment, planes);
    for (int k = 0; k < planes; ++k) {
        if (planes > 1 && !records[k + 1].identity) {
            ComposeIntoTable(adjustment, k, records[k + 1]);
        }
        if (!records[0].identity) {
            ComposeIntoTable(adjustment, k, records[0]);
        }
    }
    return true;
}

bool ReadExposure(CFieldReader reader, int planes, Adjustment& adjustment)
{
    reader.Unsigned(2);  // version
    const float exposure = reader.Float32();
    const float offset = reader.Float32();
    const float gamma = reader.Float32();
    if (reader.Failed() || std::fabs(exposure) > 20.0f || std::fabs(offset) > 1.0f || gamma < 0.01f ||
        gamma > 10.0f) {
        return false;
    }
    // Exposure works on linear light: Photoshop's composites fit the
    // samples taken to the power 2.2 in RGB (99.7% of the pixels of its
    // exposure test document within 2 levels) and 1.75 in grey, whose
    // default profile (dot gain 20%) is darker (99.5%).
    const float encoding = planes == 1 ? 1.75f : 2.2f;
    const float gain = std::exp2(exposure);
    IdentityTables(adjustment, planes);
    for (int k = 0; k < planes; ++k) {
        ComposeIntoTable(adjustment, k, [=](float value) {
            const float linear = std::max(0.0f, std::pow(value, encoding) * gain + offset);
            return std::pow(linear, 1.0f / (gamma * encoding));
        });
    }
    return true;
}

// The legacy brightness/contrast: the brightness added to each sample,
// then the contrast stretching (or, below 0, squeezing) the samples about
// the middle. It fits Photoshop's legacy test document within 2 levels.
bool ReadLegacyBrightness(CFieldReader reader, int planes, Adjustment& adjustment)
{
    const int brightness = reader.Signed16();
    const int contrast = reader.Signed16();
    if (reader.Failed() || brightness < -150 || brightness > 150 || contrast < -100 || contrast > 100) {
        return false;
    }
    const float slope = contrast > 0 ? 1.0f / std::max(0.01f, 1.0f - static_cast<float>(contrast) / 100.0f)
                                     : 1.0f + static_cast<float>(contrast) / 100.0f;
    IdentityTables(adjustment, planes);
    for (int k = 0; k < planes; ++k) {
        ComposeIntoTable(adjustment, k, [=](float value) {
            return ((value * 255.0f + static_cast<float>(brightness) - 127.5f) * slope + 127.5f) / 255.0f;
        });
    }
    return true;
}

// Hue/saturation (version 2), without colorize.
bool ReadHueSaturation(CFieldReader reader, int planes, Adjustment& adjustment)
{
    const std::uint32_t version = reader.Unsigned(2);
    const std::uint32_t colorize = reader.Unsigned(1);
    reader.Skip(1 + 6);  // padding, then the colorize settings
    const auto setting = [&reader](float limit) {
        const int value = reader.Signed16();
        return static_cast<float>(std::abs(value)) <= limit ? static_cast<float>(value) : 1e9f;
    };
    adjustment.hue = setting(180);
    adjustment.saturation = setting(100) / 100.0f;
    adjustment.lightness = setting(100) / 100.0f;
    for (HueRange& range : adjustment.ranges) {
        float* bounds[4] = {&range.from, &range.fullFrom, &range.fullTo, &range.to};
        for (float* bound : bounds) {
            *bound = setting(360);
        }
        range.hue = setting(180);
        range.saturation = setting(100) / 100.0f;
        range.lightness = setting(100) / 100.0f;
    }
    if (reader.Failed() || version != 2 || colorize != 0 || planes != 3 || std::fabs(adjustment.hue) > 180 ||
        std::fabs(adjustment.saturation) > 1 || std::fabs(adjustment.lightness) > 1) {
        return false;
    }
    for (const HueRange& range : adjustment.ranges) {
        if (std::fabs(range.hue) > 180 || std::fabs(range.saturation) > 1 || std::fabs(range.lightness) > 1 ||
            range.from > 360 || range.fullFrom > 360 || range.fullTo > 360 || range.to > 360) {
            return false;
        }
    }
    adjustment.rangeCount = 6;
    adjustment.kind = AdjustmentKind::kHueSaturation;
    return true;
}

// How far hue `h` (degrees) lies inside a range: 1 in it, falling to 0
// across its ramps; the bounds go round the colour wheel.
float RangeWeight(const HueRange& range, float h)
{
    const auto along = [](float from, float value) { return std::fmod(value - from + 720.0f, 360.0f); };
    const float rampIn = along(range.from, range.fullFrom);
    const float full = rampIn + along(range.fullFrom, range.fullTo);
    const float end = full + along(range.fullTo, range.to);
    const float at = along(range.from, h);
    if (at > end) {
        return 0.0f;
    }
    if (at < rampIn) {
        return rampIn > 0.0f ? at / rampIn : 1.0f;
    }
    if (at <= full) {
        return 1.0f;
    }
    return end > full ? (end - at) / (end - full) : 1.0f;
}

float HueToChannel(float p, float q, float t)
{
    t = t < 0.0f ? t + 1.0f : (t > 1.0f ? t - 1.0f : t);
    if (t < 1.0f / 6.0f) {
        return p + (q - p) * 6.0f * t;
    }
    if (t < 0.5f) {
        return q;
    }
    if (t < 2.0f / 3.0f) {
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    }
    return p;
}

// The gain of a saturation setting -1..1: 1 - setting below 0, 1 / (1 -
// setting) above it, at most 128: at +100 a near grey takes 128 times its
// saturation rather than becoming whole (Photoshop's composites: a grey of
// chroma 2 in a range at +100 under a master at -97 takes 4 times its
// saturation, 0.03 x 128 = 3.84).
float SaturationGain(float setting)
{
    constexpr float kMostGain = 128.0f;
    if (setting <= 0.0f) {
        return 1.0f + setting;
    }
    return setting < 1.0f ? std::min(kMostGain, 1.0f / (1.0f - setting)) : kMostGain;
}

// A pixel's HSL hue (degrees), saturation and lightness.
struct Hsl {
    float h = 0.0f, s = 0.0f, l = 0.0f;
};

Hsl ToHsl(const float* rgb)
{
    const float high = std::max({rgb[0], rgb[1], rgb[2]});
    const float low = std::min({rgb[0], rgb[1], rgb[2]});
    Hsl hsl;
    hsl.l = (high + low) * 0.5f;
    const float range = high - low;
    if (range > 0.0f) {
        hsl.s = hsl.l > 0.5f ? range / (2.0f - high - low) : range / (high + low);
        if (high == rgb[0]) {
            hsl.h = (rgb[1] - rgb[2]) / range + (rgb[1] < rgb[2] ? 6.0f : 0.0f);
        } else if (high == rgb[1]) {
            hsl.h = (rgb[2] - rgb[0]) / range + 2.0f;
        } else {
            hsl.h = (rgb[0] - rgb[1]) / range + 4.0f;
        }
        hsl.h *= 60.0f;
    }
    return hsl;
}

// One pixel through hue/saturation: the master lightness first, then the
// ranges' lightness, then in HSL the hue turned and the saturation
// multiplied by a gain. Hue and lightness shifts add over the ranges a
// pixel's hue falls in, each by its weight. Saturation does not:
// Photoshop's composites fit the master's gain times one plus each range's
// change in gain (its gain less 1) by its weight, so that ranges adding
// +15 and +73 give 3.8 (their gains' sum less 1: 3.88), and the master at
// -97 with a range at +93 gives 0.43 (a sum of settings would give 0.96).
// With each range's share of the gain (rather than of the setting) its
// ramps fit as well: a range at +73 halfway along its ramp gives 2.17. The
// sum is taken range by range in their order, never below 0: a range at
// -100 takes all the gain there is and a later one at -100 finds none left
// to take (a pixel of hue 126 in a range at -100, 29% along another at
// -100 and 85% along one at +49 keeps 0.81 of its saturation, as 0 + 0.85
// x 0.96 gives).
void HueSaturationPixel(const Adjustment& adjustment, float* rgb)
{
    // The master lightness moves every channel toward black or white.
    const float master = adjustment.lightness;
    for (int k = 0; k < 3; ++k) {
        rgb[k] = master < 0.0f ? rgb[k] * (1.0f + master) : rgb[k] + (1.0f - rgb[k]) * master;
    }
    Hsl hsl = ToHsl(rgb);
    float hueShift = adjustment.hue;
    float rangesGain = 1.0f;
    float lightness = 0.0f;
    for (int i = 0; i < adjustment.rangeCount && hsl.s > 0.0f; ++i) {
        const HueRange& hueRange = adjustment.ranges[i];
        const float weight = RangeWeight(hueRange, hsl.h);
        if (weight <= 0.0f) {
            continue;
        }
        hueShift += weight * hueRange.hue;
        rangesGain = std::max(0.0f, rangesGain + weight * (SaturationGain(hueRange.saturation) - 1.0f));
        lightness += weight * hueRange.lightness;
    }
    // A range's lightness moves only the colour's own part, before its hue
    // and saturation change: darkening brings the channels down toward the
    // smallest, lightening brings them up toward the largest, so that a
    // grey stays as it is (Photoshop's composites: a range at -59 leaves
    // the smallest channel and takes 59% off the others' distance above
    // it; a range at +43 and -78 saturation lightens before the colour
    // greys, 5 levels brighter than after).
    lightness = std::clamp(lightness, -1.0f, 1.0f);
    if (lightness != 0.0f) {
        const float floor = std::min({rgb[0], rgb[1], rgb[2]});
        const float ceiling = std::max({rgb[0], rgb[1], rgb[2]});
        for (int k = 0; k < 3; ++k) {
            rgb[k] = lightness < 0.0f ? floor + (rgb[k] - floor) * (1.0f + lightness)
                                      : ceiling - (ceiling - rgb[k]) * (1.0f - lightness);
        }
        hsl = ToHsl(rgb);
    }
    // The turns of overlapping ranges may add past two whole turns back,
    // where the fmod is still negative.
    const float turned = std::fmod(hsl.h + hueShift + 720.0f, 360.0f);
    const float h = (turned < 0.0f ? turned + 360.0f : turned) / 360.0f;
    const float masterGain = SaturationGain(adjustment.saturation);
    float s = 0.0f;
    if (hsl.s > 0.0f && masterGain > 0.0f && rangesGain > 0.0f) {
        s = std::min(1.0f, hsl.s * masterGain * rangesGain);
    }
    const float l = hsl.l;
    if (s <= 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    rgb[0] = HueToChannel(p, q, h + 1.0f / 3.0f);
    rgb[1] = HueToChannel(p, q, h);
    rgb[2] = HueToChannel(p, q, h - 1.0f / 3.0f);
}

// Threshold in a CMYK document: the luminance of the ink's plain RGB
// (each of red, green and blue the share its ink and black leave
// uncovered), weighted 30/59/11 and rounded to a whole level, as
// Photoshop's composites show (within a level at the threshold); black is
// black ink alone. `colour` holds 1 - ink.
void ThresholdCmyk(const Adjustment& adjustment, float* const* colour, int count)
{
    const float levels = adjustment.sampleMax;
    for (int i = 0; i < count; ++i) {
        const float black = colour[3][i];
        const float luminance = (0.30f * colour[0][i] + 0.59f * colour[1][i] + 0.11f * colour[2][i]) * black;
        const bool white = std::round(luminance * levels) / levels >= adjustment.threshold;
        colour[0][i] = colour[1][i] = colour[2][i] = 1.0f;
        colour[3][i] = white ? 1.0f : 0.0f;
    }
}

}  // namespace

bool IsAdjustmentKey(std::uint32_t key)
{
    return key == FourCharKey("nvrt") || key == FourCharKey("post") || key == FourCharKey("thrs") ||
           key == FourCharKey("curv") || key == FourCharKey("levl") || key == FourCharKey("expA") ||
           key == FourCharKey("brit") || key == FourCharKey("hue2") || key == FourCharKey("grdm") ||
           key == FourCharKey("selc") || key == FourCharKey("mixr") || key == FourCharKey("blwh") ||
           key == FourCharKey("phfl");
}

bool ReadAdjustment(std::uint32_t key, const std::uint8_t* data, std::size_t length, int planes,
                    float sampleMax, bool legacy, Adjustment& adjustment)
{
    adjustment = Adjustment();
    adjustment.sampleMax = sampleMax;
    if (planes < 1 || planes > kMaxAdjustmentPlanes) {
        return false;
    }
    CFieldReader reader(data, length);
    if (key == FourCharKey("nvrt")) {
        adjustment.kind = AdjustmentKind::kInvert;
        return true;
    }
    if (key == FourCharKey("post")) {
        const std::uint32_t levels = reader.Unsigned(2);
        if (reader.Failed() || levels < 2 || levels > 255) {
            return false;
        }
        adjustment.kind = AdjustmentKind::kPosterize;
        adjustment.posterizeLevels = static_cast<int>(levels);
        return true;
    }
    if (key == FourCharKey("thrs")) {
        const std::uint32_t level = reader.Unsigned(2);
        if (reader.Failed() || level < 1 || level > 255) {
            return false;
        }
        adjustment.kind = AdjustmentKind::kThreshold;
        adjustment.threshold = static_cast<float>(level) / 255.0f;
        return true;
    }
    if (key == FourCharKey("curv")) {
        return ReadCurves(reader, planes, adjustment);
    }
    if (key == FourCharKey("levl")) {
        return ReadLevels(reader, planes, adjustment);
    }
    if (key == FourCharKey("expA")) {
        return ReadExposure(reader, planes, adjustment);
    }
    if (key == FourCharKey("hue2")) {
        return ReadHueSaturation(reader, planes, adjustment);
    }
    if (key == FourCharKey("grdm")) {
        return ReadGradientMap(data, length, planes, TableSize(adjustment), adjustment);
    }
    if (key == FourCharKey("selc")) {
        adjustment.kind = AdjustmentKind::kSelectiveColour;
        return planes == 3 && ReadSelectiveColour(data, length, adjustment.selective);
    }
    if (key == FourCharKey("mixr") || key == FourCharKey("blwh")) {
        adjustment.kind = AdjustmentKind::kChannelMix;
        return planes == 3 && (key == FourCharKey("mixr") ? ReadChannelMixer(data, length, adjustment.mix)
                                                          : ReadBlackAndWhite(data, length, adjustment.mix));
    }
    if (key == FourCharKey("phfl")) {
        adjustment.kind = AdjustmentKind::kPhotoFilter;
        return planes == 3 && ReadPhotoFilter(data, length, adjustment.photoFilter);
    }
    if (key == FourCharKey("brit") && legacy) {
        return ReadLegacyBrightness(reader, planes, adjustment);
    }
    return false;
}

bool DescriptorUsesLegacy(const std::uint8_t* data, std::size_t length)
{
    static const char kKey[] = "useLegacy";
    const std::size_t keyLength = sizeof kKey - 1;
    for (std::size_t at = 0; at + keyLength + 5 <= length; ++at) {
        if (std::memcmp(data + at, kKey, keyLength) == 0 &&
            std::memcmp(data + at + keyLength, "bool", 4) == 0) {
            return data[at + keyLength + 4] != 0;
        }
    }
    return false;
}

void ApplyAdjustment(const Adjustment& adjustment, int planes, float* const* colour, int count)
{
    switch (adjustment.kind) {
        case AdjustmentKind::kInvert:
            for (int k = 0; k < planes; ++k) {
                for (int i = 0; i < count; ++i) {
                    colour[k][i] = 1.0f - colour[k][i];
                }
            }
            return;
        case AdjustmentKind::kPosterize: {
            const float levels = static_cast<float>(adjustment.posterizeLevels);
            for (int k = 0; k < planes; ++k) {
                for (int i = 0; i < count; ++i) {
                    // The sample as the document stores it, into one of
                    // `levels` equal parts of the sample range.
                    const float sample = std::round(colour[k][i] * adjustment.sampleMax);
                    const float step =
                        std::min(levels - 1.0f, std::floor(sample * levels / (adjustment.sampleMax + 1.0f)));
                    colour[k][i] = step / (levels - 1.0f);
                }
            }
            return;
        }
        case AdjustmentKind::kThreshold:
            if (planes == 4) {
                ThresholdCmyk(adjustment, colour, count);
                return;
            }
            for (int i = 0; i < count; ++i) {
                float luminance = colour[0][i];
                if (planes >= 3) {
                    luminance = 0.299f * colour[0][i] + 0.587f * colour[1][i] + 0.114f * colour[2][i];
                }
                const float value = luminance >= adjustment.threshold ? 1.0f : 0.0f;
                for (int k = 0; k < planes; ++k) {
                    colour[k][i] = value;
                }
            }
            return;
        case AdjustmentKind::kChannelTables:
            for (int k = 0; k < planes; ++k) {
                const int size = TableSize(adjustment);
                const float* table =
                    adjustment.tables.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(size);
                for (int i = 0; i < count; ++i) {
                    colour[k][i] = Lookup(table, size, colour[k][i]);
                }
            }
            return;
        case AdjustmentKind::kHueSaturation:
            for (int i = 0; i < count && planes == 3; ++i) {
                float rgb[3] = {colour[0][i], colour[1][i], colour[2][i]};
                HueSaturationPixel(adjustment, rgb);
                for (int k = 0; k < 3; ++k) {
                    colour[k][i] = Clamp01(rgb[k]);
                }
            }
            return;
        case AdjustmentKind::kGradientMap:
            if (planes == 3) {
                ApplyGradientMap(adjustment, colour, count);
            }
            return;
        case AdjustmentKind::kSelectiveColour:
            if (planes == 3) {
                ApplySelectiveColour(adjustment.selective, colour, count);
            }
            return;
        case AdjustmentKind::kChannelMix:
            if (planes == 3) {
                ApplyChannelMix(adjustment.mix, colour, count);
            }
            return;
        case AdjustmentKind::kPhotoFilter:
            if (planes == 3) {
                ApplyPhotoFilter(adjustment.photoFilter, colour, count);
            }
            return;
        case AdjustmentKind::kNone:
            return;
    }
}
