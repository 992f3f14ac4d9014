// Writing action descriptors and effects blocks for test files.

#include "tests/support/effects_blocks.h"

#include <cstring>

namespace psdtest {

namespace {

void Be32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

void Type(Bytes& out, const char (&type)[5])
{
    out.insert(out.end(), type, type + 4);
}

}  // namespace

Bytes DescriptorKey(const std::string& key)
{
    Bytes out;
    Be32(out, key.size() == 4 ? 0u : static_cast<std::uint32_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

DescriptorWriter& DescriptorWriter::Number(const std::string& key, double value)
{
    Append(m_items, DescriptorKey(key));
    Type(m_items, "doub");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Be32(m_items, static_cast<std::uint32_t>(bits >> 32));
    Be32(m_items, static_cast<std::uint32_t>(bits));
    ++m_count;
    return *this;
}

DescriptorWriter& DescriptorWriter::Units(const std::string& key, const std::string& unit, double value)
{
    Append(m_items, DescriptorKey(key));
    Type(m_items, "UntF");
    m_items.insert(m_items.end(), unit.begin(), unit.end());
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Be32(m_items, static_cast<std::uint32_t>(bits >> 32));
    Be32(m_items, static_cast<std::uint32_t>(bits));
    ++m_count;
    return *this;
}

DescriptorWriter& DescriptorWriter::Flag(const std::string& key, bool value)
{
    Append(m_items, DescriptorKey(key));
    Type(m_items, "bool");
    m_items.push_back(value ? 1 : 0);
    ++m_count;
    return *this;
}

DescriptorWriter& DescriptorWriter::Text(const std::string& key, const std::string& text)
{
    Append(m_items, DescriptorKey(key));
    Type(m_items, "TEXT");
    Be32(m_items, static_cast<std::uint32_t>(text.size() + 1));
    for (const char c : text) {
        m_items.push_back(0);
        m_items.push_back(static_cast<std::uint8_t>(c));
    }
    m_items.push_back(0);
    m_items.push_back(0);
    ++m_count;
    return *this;
}

DescriptorWriter& DescriptorWriter::Enum(const std::string& key, const std::string& type,
                                         const std::string& value)
{
    Append(m_items, DescriptorKey(key));
    Type(m_items, "enum");
    Append(m_items, DescriptorKey(type));
    Append(m_items, DescriptorKey(value));
    ++m_count;
    return *this;
}

DescriptorWriter& DescriptorWriter::Object(const std::string& key, const std::string& classId,
                                           const DescriptorWriter& items)
{
    Append(m_items, DescriptorKey(key));
    Type(m_items, "Objc");
    Append(m_items, items.Descriptor(classId));
    ++m_count;
    return *this;
}

DescriptorWriter& DescriptorWriter::List(const std::string& key, const std::string& classId,
                                         const std::vector<DescriptorWriter>& objects)
{
    Append(m_items, DescriptorKey(key));
    Type(m_items, "VlLs");
    Be32(m_items, static_cast<std::uint32_t>(objects.size()));
    for (const DescriptorWriter& object : objects) {
        Type(m_items, "Objc");
        Append(m_items, object.Descriptor(classId));
    }
    ++m_count;
    return *this;
}

Bytes DescriptorWriter::Descriptor(const std::string& classId) const
{
    Bytes out;
    Be32(out, 1);  // the name: one UTF-16 unit, a terminating 0, as Photoshop writes it
    out.push_back(0);
    out.push_back(0);
    Append(out, DescriptorKey(classId));
    Be32(out, m_count);
    Append(out, m_items);
    return out;
}

Bytes EffectsBlock(const DescriptorWriter& effects)
{
    Bytes out;
    Be32(out, 0);
    Be32(out, 16);
    Append(out, effects.Descriptor("null"));
    return out;
}

DescriptorWriter RgbColour(int red, int green, int blue)
{
    DescriptorWriter colour;
    colour.Number("Rd  ", red).Number("Grn ", green).Number("Bl  ", blue);
    return colour;
}

DescriptorWriter DropShadow(const ShadowSettings& settings)
{
    DescriptorWriter shadow;
    shadow.Flag("enab", true)
        .Enum("Md  ", "BlnM", settings.mode)
        .Object("Clr ", settings.colourClass, settings.colour)
        .Units("Opct", "#Prc", settings.opacityPercent)
        .Flag("uglg", settings.globalAngle)
        .Units("lagl", "#Ang", settings.angle)
        .Units("Dstn", "#Pxl", settings.distance);
    if (!settings.spreadUnit.empty()) {
        shadow.Units("Ckmt", settings.spreadUnit, settings.spread);
    }
    shadow.Units("blur", "#Pxl", settings.size);
    if (settings.knockedOut) {
        shadow.Flag("layerConceals", *settings.knockedOut);
    }
    return shadow;
}

DescriptorWriter ColourOverlay(int red, int green, int blue, const std::string& mode, double opacityPercent,
                               bool enabled)
{
    const DescriptorWriter colour = RgbColour(red, green, blue);
    DescriptorWriter overlay;
    overlay.Flag("enab", enabled)
        .Flag("present", true)
        .Flag("showInDialog", true)
        .Enum("Md  ", "BlnM", mode)
        .Object("Clr ", "RGBC", colour)
        .Units("Opct", "#Prc", opacityPercent);
    return overlay;
}

DescriptorWriter GradientSettings(const std::string& type, double angle, bool reverse,
                                  const std::vector<GradientStop>& stops, double smoothness)
{
    std::vector<DescriptorWriter> colours;
    std::vector<DescriptorWriter> opacities;
    for (const GradientStop& stop : stops) {
        DescriptorWriter rgb;
        rgb.Number("Rd  ", stop.rgb[0]).Number("Grn ", stop.rgb[1]).Number("Bl  ", stop.rgb[2]);
        DescriptorWriter colour;
        colour.Object("Clr ", "RGBC", rgb).Number("Lctn", stop.location).Number("Mdpn", 50);
        colours.push_back(colour);
        DescriptorWriter opacity;
        opacity.Units("Opct", "#Prc", stop.opacityPercent).Number("Lctn", stop.location).Number("Mdpn", 50);
        opacities.push_back(opacity);
    }
    DescriptorWriter gradient;
    gradient.Enum("GrdF", "GrdF", "CstS")
        .Number("Intr", smoothness)
        .List("Clrs", "Clrt", colours)
        .List("Trns", "TrnS", opacities);
    DescriptorWriter settings;
    settings.Object("Grad", "Grdn", gradient)
        .Enum("Type", "GrdT", type)
        .Units("Angl", "#Ang", angle)
        .Flag("Rvrs", reverse)
        .Units("Scl ", "#Prc", 100.0);
    return settings;
}

Bytes FillBlock(const DescriptorWriter& settings)
{
    Bytes block = {0, 0, 0, 16};
    const Bytes descriptor = settings.Descriptor("null");
    block.insert(block.end(), descriptor.begin(), descriptor.end());
    return block;
}

// A 'Patt' block holding one RGB pattern of `width` x `height` (rows top
// first, red, green, blue) under `id`, its channels raw, as Photoshop lays
// one out: version, mode, size, name, id, then the virtual memory array
// list of its channels and two unwritten masks.
Bytes PatternBlock(const std::string& id, int width, int height, const std::vector<std::array<int, 3>>& pixels)
{
    Bytes list;
    AppendBe32(list, 0);
    AppendBe32(list, 0);
    AppendBe32(list, static_cast<std::uint32_t>(height));
    AppendBe32(list, static_cast<std::uint32_t>(width));
    AppendBe32(list, 3);
    for (int k = 0; k < 3; ++k) {
        Bytes channel;
        AppendBe32(channel, 8);
        AppendBe32(channel, 0);
        AppendBe32(channel, 0);
        AppendBe32(channel, static_cast<std::uint32_t>(height));
        AppendBe32(channel, static_cast<std::uint32_t>(width));
        AppendBe16(channel, 8);
        channel.push_back(0);  // raw
        for (const std::array<int, 3>& pixel : pixels) {
            channel.push_back(static_cast<std::uint8_t>(pixel[static_cast<std::size_t>(k)]));
        }
        AppendBe32(list, 1);  // written
        AppendBe32(list, static_cast<std::uint32_t>(channel.size()));
        list.insert(list.end(), channel.begin(), channel.end());
    }
    AppendBe32(list, 0);  // the user mask, not written
    AppendBe32(list, 0);  // the sheet mask
    Bytes pattern;
    AppendBe32(pattern, 1);  // version
    AppendBe32(pattern, 3);  // RGB
    AppendBe16(pattern, static_cast<std::uint32_t>(height));
    AppendBe16(pattern, static_cast<std::uint32_t>(width));
    AppendBe32(pattern, 0);  // an empty name
    pattern.push_back(static_cast<std::uint8_t>(id.size()));
    pattern.insert(pattern.end(), id.begin(), id.end());
    AppendBe32(pattern, 3);
    AppendBe32(pattern, static_cast<std::uint32_t>(list.size()));
    pattern.insert(pattern.end(), list.begin(), list.end());
    Bytes data = Be32(static_cast<std::uint32_t>(pattern.size()));
    data.insert(data.end(), pattern.begin(), pattern.end());
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
    Bytes block = {'8', 'B', 'I', 'M', 'P', 'a', 't', 't'};
    AppendBe32(block, static_cast<std::uint32_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
    return block;
}

}  // namespace psdtest
