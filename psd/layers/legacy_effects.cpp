// Reading the legacy effects block ('lrFX'): a count of effect records,
// each a signature, a four-character kind and a length, the values at
// fixed places (sizes, angles and distances as 16.16 fixed point, colours
// as a colour space and four 16-bit components, opacities as bytes).

#include <cmath>
#include <cstring>

#include "psd/layers/layer_effects.h"

namespace {

class CLegacyReader {
   public:
    CLegacyReader(const std::uint8_t* data, std::size_t length) : m_data(data), m_left(length) {}
    bool Failed() const { return m_failed; }
    std::size_t Left() const { return m_left; }
    std::uint32_t Number(int bytes)
    {
        if (m_failed || static_cast<std::size_t>(bytes) > m_left) {
            m_failed = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | m_data[i];
        }
        m_data += bytes;
        m_left -= static_cast<std::size_t>(bytes);
        return value;
    }
    void Skip(std::size_t bytes)
    {
        if (bytes > m_left) {
            m_failed = true;
            return;
        }
        m_data += bytes;
        m_left -= bytes;
    }
    // 16.16 fixed point, as pixels or degrees.
    float Fixed() { return static_cast<float>(static_cast<std::int32_t>(Number(4))) / 65536.0f; }
    // A colour: its space (0 for RGB), then red, green and blue of 16 bits
    // and a fourth component not used; false for another space.
    bool Colour(float (&rgb)[kEffectColourPlanes])
    {
        const std::uint32_t space = Number(2);
        for (int k = 0; k < 3; ++k) {
            rgb[k] = static_cast<float>(Number(2)) / 65535.0f;
        }
        Number(2);
        return space == 0 && !m_failed;
    }
    // A blend mode: '8BIM' and a layer blend mode key.
    bool Mode(BlendMode& mode)
    {
        const std::uint32_t signature = Number(4);
        const std::uint32_t key = Number(4);
        mode = BlendModeOfKey(key);
        return signature == 0x3842494Du && !m_failed && mode != BlendMode::kPassThrough;
    }

   private:
    const std::uint8_t* m_data;
    std::size_t m_left;
    bool m_failed = false;
};

float Clamped(float value, float limit)
{
    return value >= 0.0f ? std::fmin(value, limit) : 0.0f;  // NaN cannot come of a fixed-point value
}

// A shadow's record: version, blur, intensity, angle, distance, colour,
// mode, enabled, "use the global angle", opacity (a native colour follows).
bool ReadShadow(CLegacyReader& reader, ShadowEffect& shadow)
{
    reader.Number(4);
    shadow.size = Clamped(reader.Fixed(), kMaxEffectSize);
    shadow.spread = Clamped(reader.Fixed(), 100.0f) / 100.0f;
    shadow.angle = std::fmod(reader.Fixed(), 360.0f);
    shadow.distance = Clamped(reader.Fixed(), kMaxEffectDistance);
    const bool coloured = reader.Colour(shadow.colour);
    const bool moded = reader.Mode(shadow.mode);
    shadow.enabled = reader.Number(1) != 0;
    shadow.globalAngle = reader.Number(1) != 0;
    shadow.opacity = static_cast<float>(reader.Number(1)) / 255.0f;
    shadow.enabled = shadow.enabled && coloured && moded && !reader.Failed();
    return !reader.Failed();
}

// A glow's record: version, blur, intensity, colour, mode, enabled,
// opacity (an inner glow's "invert" and a native colour follow). The block
// does not say where an inner glow starts: from the edge, as by default.
bool ReadGlow(CLegacyReader& reader, GlowEffect& glow)
{
    reader.Number(4);
    glow.size = Clamped(reader.Fixed(), kMaxEffectSize);
    glow.spread = Clamped(reader.Fixed(), 100.0f) / 100.0f;
    const bool coloured = reader.Colour(glow.colour);
    const bool moded = reader.Mode(glow.mode);
    glow.enabled = reader.Number(1) != 0;
    glow.opacity = static_cast<float>(reader.Number(1)) / 255.0f;
    glow.enabled = glow.enabled && coloured && moded && !reader.Failed();
    return !reader.Failed();
}

// A solid fill's record: version, mode, colour, opacity, enabled.
bool ReadFill(CLegacyReader& reader, ColourOverlay& overlay)
{
    reader.Number(4);
    const bool moded = reader.Mode(overlay.mode);
    const bool coloured = reader.Colour(overlay.colour);
    overlay.opacity = static_cast<float>(reader.Number(1)) / 255.0f;
    overlay.enabled = reader.Number(1) != 0 && moded && coloured && !reader.Failed();
    return !reader.Failed();
}

}  // namespace

bool ReadLegacyLayerEffects(const std::uint8_t* data, std::size_t length, LayerEffects& effects)
{
    effects = LayerEffects();
    CLegacyReader reader(data, length);
    reader.Number(2);  // version
    const std::uint32_t count = reader.Number(2);
    LayerEffects read;
    bool visible = true;
    for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        const std::uint32_t signature = reader.Number(4);
        const std::uint32_t kind = reader.Number(4);
        const std::uint32_t size = reader.Number(4);
        if (signature != 0x3842494Du || size > reader.Left()) {
            return false;
        }
        CLegacyReader record(data + (length - reader.Left()), size);
        const auto is = [kind](const char(&name)[5]) {
            std::uint32_t key = 0;
            for (int k = 0; k < 4; ++k) {
                key = key << 8 | static_cast<std::uint8_t>(name[k]);
            }
            return kind == key;
        };
        bool ok = true;
        if (is("cmnS")) {
            record.Number(4);
            visible = record.Number(1) != 0;
            ok = !record.Failed();
        } else if (is("dsdw")) {
            ok = ReadShadow(record, read.dropShadows[0]);
            read.dropShadowCount = read.dropShadows[0].enabled ? 1 : 0;
        } else if (is("isdw")) {
            ok = ReadShadow(record, read.innerShadows[0]);
            read.innerShadowCount = read.innerShadows[0].enabled ? 1 : 0;
        } else if (is("oglw")) {
            ok = ReadGlow(record, read.outerGlow);
        } else if (is("iglw")) {
            ok = ReadGlow(record, read.innerGlow);
        } else if (is("sofi")) {
            ok = ReadFill(record, read.overlay);
        }
        if (!ok) {
            return false;
        }
        reader.Skip(size);
    }
    if (reader.Failed()) {
        return false;
    }
    if (visible) {
        effects = read;
    }
    return true;
}
