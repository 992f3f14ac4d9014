// The separable modes follow the W3C compositing formulas, and vivid light
// and hard mix, which those do not define, are drawn as Photoshop's
// composites show; the ones that take a pixel's colour as a whole use the
// luminosity (0.3 R + 0.59 G + 0.11 B) and saturation (largest minus
// smallest component) that PDF's blend modes are defined by.

#include "psd/layers/blend_modes.h"

#include <algorithm>
#include <cmath>

#include "psd/layers/layer_records.h"

namespace {

float Clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

// The backdrop comes unpremultiplied, so that a white or black one may be a
// rounding step off: the modes that test it for its extremes allow half a
// 16-bit level.
constexpr float kExtremeStep = 0.5f / 65535.0f;

float ColourBurn(float b, float s)
{
    if (b >= 1.0f - kExtremeStep) {
        return 1.0f;
    }
    if (s <= 0.0f) {
        return 0.0f;
    }
    return 1.0f - std::min(1.0f, (1.0f - b) / s);
}

// Vivid light tests the source first: a source of 0 burns even a white
// backdrop to black, and a source of 1 dodges even a black one to white.
float VividLight(float b, float s)
{
    if (s <= 0.5f) {
        const float burn = 2.0f * s;
        return burn <= 0.0f ? 0.0f : 1.0f - std::min(1.0f, (1.0f - b) / burn);
    }
    const float dodge = 2.0f * s - 1.0f;
    return dodge >= 1.0f ? 1.0f : std::min(1.0f, b / (1.0f - dodge));
}

// The W3C (and PDF) soft light, which Photoshop's composites follow.
float SoftLight(float b, float s)
{
    if (s <= 0.5f) {
        return b - (1.0f - 2.0f * s) * b * (1.0f - b);
    }
    const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt(b);
    return b + (2.0f * s - 1.0f) * (d - b);
}

float ColourDodge(float b, float s)
{
    if (b <= kExtremeStep) {
        return 0.0f;
    }
    if (s >= 1.0f) {
        return 1.0f;
    }
    return std::min(1.0f, b / (1.0f - s));
}

float HardLight(float b, float s)
{
    return s <= 0.5f ? b * 2.0f * s : b + (2.0f * s - 1.0f) - b * (2.0f * s - 1.0f);
}

// Hard mix is vivid light thresholded at one half, which away from its
// extremes is the sum of the two thresholded at 1 (a sum of exactly 1
// black, as most of Photoshop's such pixels are); but it tests the backdrop
// for its extremes first: a white backdrop stays white under a black source
// and a black one black under white, as Photoshop's composites show.
float HardMix(float b, float s)
{
    if (b >= 1.0f - kExtremeStep) {
        return 1.0f;
    }
    if (b <= kExtremeStep) {
        return 0.0f;
    }
    return b + s > 1.0f + 1e-5f ? 1.0f : 0.0f;
}

struct Separable {
    BlendMode mode;
    float operator()(float b, float s) const
    {
        switch (mode) {
            case BlendMode::kDarken:
                return std::min(b, s);
            case BlendMode::kMultiply:
                return b * s;
            case BlendMode::kColourBurn:
                return ColourBurn(b, s);
            case BlendMode::kLinearBurn:
                return std::max(0.0f, b + s - 1.0f);
            case BlendMode::kLighten:
                return std::max(b, s);
            case BlendMode::kScreen:
                return b + s - b * s;
            case BlendMode::kColourDodge:
                return ColourDodge(b, s);
            case BlendMode::kLinearDodge:
                return std::min(1.0f, b + s);
            case BlendMode::kOverlay:
                return HardLight(s, b);
            case BlendMode::kSoftLight:
                return SoftLight(b, s);
            case BlendMode::kHardLight:
                return HardLight(b, s);
            case BlendMode::kVividLight:
                return VividLight(b, s);
            case BlendMode::kLinearLight:
                return Clamp01(b + 2.0f * s - 1.0f);
            case BlendMode::kPinLight:
                return s <= 0.5f ? std::min(b, 2.0f * s) : std::max(b, 2.0f * s - 1.0f);
            case BlendMode::kHardMix:
                return HardMix(b, s);
            case BlendMode::kDifference:
                return std::fabs(b - s);
            case BlendMode::kExclusion:
                return b + s - 2.0f * b * s;
            case BlendMode::kSubtract:
                return std::max(0.0f, b - s);
            case BlendMode::kDivide:
                return s <= 0.0f ? (b <= 0.0f ? 0.0f : 1.0f) : std::min(1.0f, b / s);
            default:
                return s;
        }
    }
};

// Luminosity and saturation, and setting them, as PDF's non-separable blend
// modes define them.
float Lum(const float* c)
{
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

void ClipColour(float* c)
{
    const float l = Lum(c);
    const float n = std::min({c[0], c[1], c[2]});
    const float x = std::max({c[0], c[1], c[2]});
    for (int k = 0; k < 3; ++k) {
        if (n < 0.0f && l - n > 0.0f) {
            c[k] = l + (c[k] - l) * l / (l - n);
        }
        if (x > 1.0f && x - l > 0.0f) {
            c[k] = l + (c[k] - l) * (1.0f - l) / (x - l);
        }
    }
}

void SetLum(float* c, float l)
{
    const float d = l - Lum(c);
    for (int k = 0; k < 3; ++k) {
        c[k] += d;
    }
    ClipColour(c);
}

float Sat(const float* c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

void SetSat(float* c, float s)
{
    int high = 0;
    int low = 0;
    for (int k = 1; k < 3; ++k) {
        if (c[k] > c[high]) {
            high = k;
        }
        if (c[k] < c[low]) {
            low = k;
        }
    }
    if (high == low) {
        c[0] = c[1] = c[2] = 0.0f;
        return;
    }
    const int middle = 3 - high - low;
    const float range = c[high] - c[low];
    c[middle] = (c[middle] - c[low]) * s / range;
    c[high] = s;
    c[low] = 0.0f;
}

// The blended colour of one pixel for the modes that take it whole.
// In CMYK (four channels) the stored cyan, magenta and yellow, 1 for no ink,
// blend as red, green and blue do; black comes with the colour darker and
// lighter colour choose, from the backdrop for hue, saturation and colour and
// from the source for luminosity, as PDF's blend modes define them and
// Photoshop's composites show (hue, saturation and colour within 1 level).
void WholeColour(BlendMode mode, int channels, const float* b, const float* s, float* out)
{
    if (channels == 4) {
        WholeColour(mode, 3, b, s, out);
        switch (mode) {
            case BlendMode::kDarkerColour:
                out[3] = Lum(b) < Lum(s) ? b[3] : s[3];
                return;
            case BlendMode::kLighterColour:
                out[3] = Lum(b) > Lum(s) ? b[3] : s[3];
                return;
            case BlendMode::kLuminosity:
                out[3] = s[3];
                return;
            default:
                out[3] = b[3];
                return;
        }
    }
    if (channels == 1) {
        switch (mode) {
            case BlendMode::kDarkerColour:
                out[0] = std::min(b[0], s[0]);
                return;
            case BlendMode::kLighterColour:
                out[0] = std::max(b[0], s[0]);
                return;
            case BlendMode::kLuminosity:
                out[0] = s[0];
                return;
            default:
                out[0] = b[0];  // a grey has no hue or saturation to take
                return;
        }
    }
    for (int k = 0; k < 3; ++k) {
        out[k] = s[k];
    }
    switch (mode) {
        case BlendMode::kDarkerColour:
            if (Lum(b) < Lum(s)) {
                std::copy(b, b + 3, out);
            }
            return;
        case BlendMode::kLighterColour:
            if (Lum(b) > Lum(s)) {
                std::copy(b, b + 3, out);
            }
            return;
        case BlendMode::kHue:
            SetSat(out, Sat(b));
            SetLum(out, Lum(b));
            return;
        case BlendMode::kSaturation:
            std::copy(b, b + 3, out);
            SetSat(out, Sat(s));
            SetLum(out, Lum(b));
            return;
        case BlendMode::kColour:
            SetLum(out, Lum(b));
            return;
        case BlendMode::kLuminosity:
            std::copy(b, b + 3, out);
            SetLum(out, Lum(s));
            return;
        default:
            return;
    }
}

bool TakesWholeColour(BlendMode mode)
{
    return mode == BlendMode::kDarkerColour || mode == BlendMode::kLighterColour || mode == BlendMode::kHue ||
           mode == BlendMode::kSaturation || mode == BlendMode::kColour || mode == BlendMode::kLuminosity;
}

// A fixed pattern of thresholds in [0, 1) for dissolve, the same on every run.
float DissolveThreshold(int x, int y)
{
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

template <int Channels>
void NormalRow(float* const* backdrop, float* backdropAlpha, const float* const* source,
               const float* sourceAlpha, int count)
{
    for (int i = 0; i < count; ++i) {
        const float a = sourceAlpha[i];
        const float keep = 1.0f - a;
        for (int k = 0; k < Channels; ++k) {
            backdrop[k][i] = source[k][i] * a + backdrop[k][i] * keep;
        }
        backdropAlpha[i] = a + backdropAlpha[i] * keep;
    }
}

void NormalRowAny(int channels, float* const* backdrop, float* backdropAlpha, const float* const* source,
                  const float* sourceAlpha, int count)
{
    switch (channels) {
        case 1:
            NormalRow<1>(backdrop, backdropAlpha, source, sourceAlpha, count);
            return;
        case 3:
            NormalRow<3>(backdrop, backdropAlpha, source, sourceAlpha, count);
            return;
        case 4:
            NormalRow<4>(backdrop, backdropAlpha, source, sourceAlpha, count);
            return;
        default:
            for (int i = 0; i < count; ++i) {
                const float a = sourceAlpha[i];
                for (int k = 0; k < channels; ++k) {
                    backdrop[k][i] = source[k][i] * a + backdrop[k][i] * (1.0f - a);
                }
                backdropAlpha[i] = a + backdropAlpha[i] * (1.0f - a);
            }
    }
}

}  // namespace

BlendMode BlendModeOfKey(std::uint32_t key)
{
    struct Entry {
        std::uint32_t key;
        BlendMode mode;
    };
    static const Entry kModes[] = {
        {FourCharKey("pass"), BlendMode::kPassThrough},   {FourCharKey("norm"), BlendMode::kNormal},
        {FourCharKey("diss"), BlendMode::kDissolve},      {FourCharKey("dark"), BlendMode::kDarken},
        {FourCharKey("mul "), BlendMode::kMultiply},      {FourCharKey("idiv"), BlendMode::kColourBurn},
        {FourCharKey("lbrn"), BlendMode::kLinearBurn},    {FourCharKey("dkCl"), BlendMode::kDarkerColour},
        {FourCharKey("lite"), BlendMode::kLighten},       {FourCharKey("scrn"), BlendMode::kScreen},
        {FourCharKey("div "), BlendMode::kColourDodge},   {FourCharKey("lddg"), BlendMode::kLinearDodge},
        {FourCharKey("lgCl"), BlendMode::kLighterColour}, {FourCharKey("over"), BlendMode::kOverlay},
        {FourCharKey("sLit"), BlendMode::kSoftLight},     {FourCharKey("hLit"), BlendMode::kHardLight},
        {FourCharKey("vLit"), BlendMode::kVividLight},    {FourCharKey("lLit"), BlendMode::kLinearLight},
        {FourCharKey("pLit"), BlendMode::kPinLight},      {FourCharKey("hMix"), BlendMode::kHardMix},
        {FourCharKey("diff"), BlendMode::kDifference},    {FourCharKey("smud"), BlendMode::kExclusion},
        {FourCharKey("fsub"), BlendMode::kSubtract},      {FourCharKey("fdiv"), BlendMode::kDivide},
        {FourCharKey("hue "), BlendMode::kHue},           {FourCharKey("sat "), BlendMode::kSaturation},
        {FourCharKey("colr"), BlendMode::kColour},        {FourCharKey("lum "), BlendMode::kLuminosity},
    };
    for (const Entry& entry : kModes) {
        if (entry.key == key) {
            return entry.mode;
        }
    }
    return BlendMode::kNormal;
}

void BlendRow(BlendMode mode, int channels, float* const* backdrop, float* backdropAlpha,
              const float* const* source, const float* sourceAlpha, int count, int x, int y)
{
    if (mode == BlendMode::kNormal || mode == BlendMode::kPassThrough ||
        (TakesWholeColour(mode) && channels == 2)) {
        NormalRowAny(channels, backdrop, backdropAlpha, source, sourceAlpha, count);
        return;
    }
    if (mode == BlendMode::kDissolve) {
        for (int i = 0; i < count; ++i) {
            const float a = DissolveThreshold(x + i, y) < sourceAlpha[i] ? 1.0f : 0.0f;
            for (int k = 0; k < channels; ++k) {
                backdrop[k][i] = source[k][i] * a + backdrop[k][i] * (1.0f - a);
            }
            backdropAlpha[i] = a + backdropAlpha[i] * (1.0f - a);
        }
        return;
    }
    const bool whole = TakesWholeColour(mode);
    const Separable separable{mode};
    for (int i = 0; i < count; ++i) {
        const float as = sourceAlpha[i];
        if (as <= 0.0f) {
            continue;
        }
        const float ab = backdropAlpha[i];
        float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float mixed[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float unpremultiply = ab > 0.0f ? 1.0f / ab : 0.0f;
        for (int k = 0; k < channels; ++k) {
            b[k] = std::min(1.0f, backdrop[k][i] * unpremultiply);
            s[k] = source[k][i];
        }
        if (whole) {
            WholeColour(mode, channels, b, s, mixed);
        } else {
            for (int k = 0; k < channels; ++k) {
                mixed[k] = separable(b[k], s[k]);
            }
        }
        for (int k = 0; k < channels; ++k) {
            backdrop[k][i] = as * (1.0f - ab) * s[k] + as * ab * mixed[k] + (1.0f - as) * backdrop[k][i];
        }
        backdropAlpha[i] = as + ab * (1.0f - as);
    }
}
