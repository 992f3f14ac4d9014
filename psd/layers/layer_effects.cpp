// Reading the effects that are drawn from a layer's effects descriptor.

#include "psd/layers/layer_effects.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "psd/colour_modes.h"
#include "psd/layers/action_descriptor.h"

namespace {

// The descriptor's colour object as 0..1 red, green and blue: 'RGBC' holds
// 0..255 values, or 0..1 ones under the float keys newer versions write.
bool ReadRgb(const DescriptorItem* colour, float (&rgb)[3])
{
    if (colour == nullptr || colour->type != DescriptorItem::Type::kObject) {
        return false;
    }
    if (colour->value != "RGBC") {
        return false;
    }
    const char* const kBytes[3] = {"Rd  ", "Grn ", "Bl  "};
    const char* const kFloats[3] = {"redFloat", "greenFloat", "blueFloat"};
    for (int k = 0; k < 3; ++k) {
        double value = colour->NumberOf(kBytes[k], -1.0) / 255.0;
        if (colour->Find(kBytes[k]) == nullptr) {
            value = colour->NumberOf(kFloats[k], -1.0);
        }
        if (!(value >= -0.01 && value <= 1.01)) {  // NaN fails too
            return false;
        }
        rgb[k] = static_cast<float>(std::clamp(value, 0.0, 1.0));
    }
    return true;
}

// The effect's opacity, a percentage.
bool ReadOpacity(const DescriptorItem& effect, float& opacity)
{
    const double percent = effect.NumberOf("Opct", 100.0);
    if (!(percent >= 0.0 && percent <= 100.0)) {
        return false;
    }
    opacity = static_cast<float>(percent / 100.0);
    return true;
}

bool ReadMode(const DescriptorItem& effect, BlendMode& mode)
{
    const std::string_view name = effect.EnumOf("Md  ");
    if (name.empty()) {
        mode = BlendMode::kNormal;
        return true;
    }
    return BlendModeOfEffectName(name.data(), name.size(), mode);
}

// The first enabled colour overlay: 'SoFi', or among 'solidFillMulti'.
void ReadColourOverlay(const DescriptorItem& root, ColourOverlay& overlay)
{
    const DescriptorItem* candidates[8] = {};
    int count = 0;
    if (const DescriptorItem* single = root.Find("SoFi")) {
        candidates[count++] = single;
    }
    if (const DescriptorItem* multi = root.Find("solidFillMulti")) {
        for (const DescriptorItem& item : multi->children) {
            if (count < 8) {
                candidates[count++] = &item;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const DescriptorItem& effect = *candidates[i];
        if (effect.type != DescriptorItem::Type::kObject || !effect.FlagOf("enab", false)) {
            continue;
        }
        ColourOverlay read;
        if (ReadRgb(effect.Find("Clr "), read.colour) && ReadOpacity(effect, read.opacity) &&
            ReadMode(effect, read.mode)) {
            read.enabled = true;
            overlay = read;
        }
        return;  // the top one; others under it are not drawn
    }
}

}  // namespace

bool BlendModeOfEffectName(const char* name, std::size_t length, BlendMode& mode)
{
    struct Entry {
        const char* word;
        const char* code;
        BlendMode mode;
    };
    static const Entry kNames[] = {
        {"normal", "Nrml", BlendMode::kNormal},
        {"dissolve", "Dslv", BlendMode::kDissolve},
        {"darken", "Drkn", BlendMode::kDarken},
        {"multiply", "Mltp", BlendMode::kMultiply},
        {"colorBurn", "CBrn", BlendMode::kColourBurn},
        {"linearBurn", "linearBurn", BlendMode::kLinearBurn},
        {"darkerColor", "darkerColor", BlendMode::kDarkerColour},
        {"lighten", "Lghn", BlendMode::kLighten},
        {"screen", "Scrn", BlendMode::kScreen},
        {"colorDodge", "CDdg", BlendMode::kColourDodge},
        {"linearDodge", "linearDodge", BlendMode::kLinearDodge},
        {"lighterColor", "lighterColor", BlendMode::kLighterColour},
        {"overlay", "Ovrl", BlendMode::kOverlay},
        {"softLight", "SftL", BlendMode::kSoftLight},
        {"hardLight", "HrdL", BlendMode::kHardLight},
        {"vividLight", "vividLight", BlendMode::kVividLight},
        {"linearLight", "linearLight", BlendMode::kLinearLight},
        {"pinLight", "pinLight", BlendMode::kPinLight},
        {"hardMix", "hardMix", BlendMode::kHardMix},
        {"difference", "Dfrn", BlendMode::kDifference},
        {"exclusion", "Xclu", BlendMode::kExclusion},
        {"blendSubtraction", "blendSubtraction", BlendMode::kSubtract},
        {"blendDivide", "blendDivide", BlendMode::kDivide},
        {"hue", "H   ", BlendMode::kHue},
        {"saturation", "Strt", BlendMode::kSaturation},
        {"color", "Clr ", BlendMode::kColour},
        {"luminosity", "Lmns", BlendMode::kLuminosity},
    };
    const std::string_view given(name, length);
    for (const Entry& entry : kNames) {
        if (given == entry.word || given == entry.code) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}

bool ReadSolidFill(const std::uint8_t* data, std::size_t length, int colourMode, float (&colour)[4])
{
    if (length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 16) {
        return false;
    }
    DescriptorItem root;
    if (!ParseDescriptor(data + 4, length - 4, root)) {
        return false;
    }
    const DescriptorItem* given = root.Find("Clr ");
    if (colourMode == kRgb) {
        float rgb[3];
        if (!ReadRgb(given, rgb)) {
            return false;
        }
        std::copy(rgb, rgb + 3, colour);
        return true;
    }
    if (given == nullptr || given->type != DescriptorItem::Type::kObject) {
        return false;
    }
    // Greyscale and CMYK as percentages of ink; the file stores inks
    // inverted, 1 for none.
    const auto ink = [&](const char* key, float& out) {
        const double percent = given->NumberOf(key, -1.0);
        if (!(percent >= 0.0 && percent <= 100.0)) {
            return false;
        }
        out = static_cast<float>(1.0 - percent / 100.0);
        return true;
    };
    if (colourMode == kGreyscale && given->value == "Grsc") {
        return ink("Gry ", colour[0]);
    }
    if (colourMode == kCmyk && given->value == "CMYC") {
        return ink("Cyn ", colour[0]) && ink("Mgnt", colour[1]) && ink("Ylw ", colour[2]) &&
               ink("Blck", colour[3]);
    }
    return false;
}

bool ReadLayerEffects(const std::uint8_t* data, std::size_t length, LayerEffects& effects)
{
    effects = LayerEffects();
    // Object effects version 0, descriptor version 16.
    if (length < 8 || data[4] != 0 || data[5] != 0 || data[6] != 0 || data[7] != 16) {
        return false;
    }
    DescriptorItem root;
    if (!ParseDescriptor(data + 8, length - 8, root)) {
        return false;
    }
    if (!root.FlagOf("masterFXSwitch", true)) {
        return true;  // every effect switched off
    }
    ReadColourOverlay(root, effects.overlay);
    return true;
}
