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

DescriptorWriter ColourOverlay(int red, int green, int blue, const std::string& mode, double opacityPercent,
                               bool enabled)
{
    DescriptorWriter colour;
    colour.Number("Rd  ", red).Number("Grn ", green).Number("Bl  ", blue);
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

}  // namespace psdtest
