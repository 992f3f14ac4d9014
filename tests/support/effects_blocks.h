// Layer effects blocks ('lfx2') for test files: a small writer of action
// descriptors and the colour overlay written the way Photoshop writes it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/psd_builder.h"

namespace psdtest {

// Writes one descriptor's items; Object() closes it with its item count.
class DescriptorWriter {
   public:
    DescriptorWriter& Number(const std::string& key, double value);                          // doub
    DescriptorWriter& Units(const std::string& key, const std::string& unit, double value);  // UntF
    DescriptorWriter& Flag(const std::string& key, bool value);
    // TEXT: UTF-16 units of the text's characters, and a terminating 0.
    DescriptorWriter& Text(const std::string& key, const std::string& text);
    DescriptorWriter& Enum(const std::string& key, const std::string& type, const std::string& value);
    DescriptorWriter& Object(const std::string& key, const std::string& classId,
                             const DescriptorWriter& items);
    DescriptorWriter& List(const std::string& key, const std::string& classId,
                           const std::vector<DescriptorWriter>& objects);
    // The descriptor as it follows its version: empty name, class id, count, items.
    Bytes Descriptor(const std::string& classId) const;

   private:
    Bytes m_items;
    std::uint32_t m_count = 0;
};

// A key or class id as descriptors store one: a length, 0 for four characters.
Bytes DescriptorKey(const std::string& key);

// An effects block: object effects version 0, descriptor version 16, then
// the descriptor.
Bytes EffectsBlock(const DescriptorWriter& effects);

// The items of a colour overlay ('SoFi') as Photoshop writes them.
DescriptorWriter ColourOverlay(int red, int green, int blue, const std::string& mode, double opacityPercent,
                               bool enabled = true);

// An RGB colour's items ('RGBC'), as effects hold their colours.
DescriptorWriter RgbColour(int red, int green, int blue);

// The settings of a drop shadow ('DrSh'; an inner shadow or a glow reads
// the same items). The spread and the knock-out flag are written only where
// given, as files from older writers leave them out.
struct ShadowSettings {
    std::string mode = "normal";
    std::string colourClass = "RGBC";
    DescriptorWriter colour = RgbColour(0, 0, 0);
    double opacityPercent = 100.0;
    bool globalAngle = false;
    double angle = 90.0;
    double distance = 0.0;
    // 'Ckmt': left out with an empty unit.
    std::string spreadUnit;
    double spread = 0.0;
    double size = 0.0;
    // 'layerConceals': whether the layer's shape hides its shadow.
    std::optional<bool> knockedOut;
};

// A shadow's items in the order Photoshop writes them.
DescriptorWriter DropShadow(const ShadowSettings& settings);

// One stop of a gradient: its location (0..4096), colour and opacity.
struct GradientStop {
    double location;
    int rgb[3];
    double opacityPercent;
};

// The settings of a gradient fill or overlay ('Grad' with its colour and
// transparency stops at midpoint 50, 'Type', 'Angl', 'Rvrs', 'Scl ') as
// Photoshop writes them.
DescriptorWriter GradientSettings(const std::string& type, double angle, bool reverse,
                                  const std::vector<GradientStop>& stops, double smoothness);

// A fill layer's block: descriptor version 16, then the descriptor.
Bytes FillBlock(const DescriptorWriter& settings);

// A 'Patt' block (signature, key, length, data) holding one RGB pattern of
// `width` x `height` (rows top first) under `id`, its channels raw, laid
// out as Photoshop lays one out.
Bytes PatternBlock(const std::string& id, int width, int height, const std::vector<std::array<int, 3>>& pixels);

}  // namespace psdtest
