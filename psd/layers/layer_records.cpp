// Reading the layer records: a walk over the section through positional
// reads, with every length checked against the part of the file that holds it.

#include "psd/layers/layer_records.h"

#include <algorithm>
#include <cstring>

#include "psd/file_sized_memory.h"
#include "psd/layers/adjustment_layers.h"

namespace {

// A document has at most 56 channels; a layer adds transparency and two masks.
constexpr std::uint32_t kMaxLayerChannels = 59;
// The smallest record: rectangle, channel count, signature, mode, four
// bytes of flags and the extra data length.
constexpr std::uint64_t kMinRecordBytes = 16 + 2 + 4 + 4 + 4 + 4;
constexpr std::uint64_t kChannelEntryBytes = 6;
// No document is wider or taller than this (the large document format's
// limit); a layer rectangle that is, lies, and would cost its channels' rows
// to be decoded (ZIP data inflates whole rows) for nothing the canvas shows.
constexpr std::int64_t kMaxLayerSide = 300000;

// Reads front to back inside [begin, end) of the file, a chunk at a time.
class CSectionReader {
   public:
    CSectionReader(const CLayerBytes& file, std::uint64_t begin, std::uint64_t end)
        : m_file(file), m_position(begin), m_end(end)
    {
    }

    std::uint64_t Position() const { return m_position; }
    std::uint64_t Left() const { return m_end - m_position; }
    bool Failed() const { return m_failed; }

    bool Read(void* destination, std::size_t count)
    {
        if (m_failed || count > Left()) {
            m_failed = true;
            return false;
        }
        auto* out = static_cast<std::uint8_t*>(destination);
        while (count > 0) {
            if (m_position < m_chunkStart || m_position >= m_chunkStart + m_chunkSize) {
                if (!Fill()) {
                    return false;
                }
            }
            const std::uint64_t at = m_position - m_chunkStart;
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, m_chunkSize - at));
            std::memcpy(out, m_chunk + at, part);
            out += part;
            count -= part;
            m_position += part;
        }
        return true;
    }
    std::uint32_t Number(int width)
    {
        std::uint8_t bytes[4] = {0, 0, 0, 0};
        if (!Read(bytes, static_cast<std::size_t>(width))) {
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            value = value << 8 | bytes[i];
        }
        return value;
    }
    std::int32_t Signed32() { return static_cast<std::int32_t>(Number(4)); }
    bool Skip(std::uint64_t count)
    {
        if (m_failed || count > Left()) {
            m_failed = true;
            return false;
        }
        m_position += count;
        return true;
    }
    void SeekTo(std::uint64_t position)
    {
        if (position > m_end) {
            m_failed = true;
        } else {
            m_position = position;
        }
    }

   private:
    bool Fill()
    {
        m_chunkStart = m_position;
        m_chunkSize = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof m_chunk, Left()));
        if (!m_file.ReadAt(m_chunkStart, m_chunk, m_chunkSize)) {
            m_chunkSize = 0;
            m_failed = true;
            return false;
        }
        return true;
    }

    const CLayerBytes& m_file;
    std::uint64_t m_position;
    std::uint64_t m_end;
    bool m_failed = false;
    std::uint8_t m_chunk[16 * 1024];
    std::uint64_t m_chunkStart = 0;
    std::size_t m_chunkSize = 0;
};

LayerRect ReadRect(CSectionReader& reader)
{
    LayerRect rect;
    rect.top = reader.Signed32();
    rect.left = reader.Signed32();
    rect.bottom = reader.Signed32();
    rect.right = reader.Signed32();
    return rect;
}

// The layer mask data: the user mask, and the real user mask (channel -3)
// that a layer with both a vector and a pixel mask carries after it.
bool ReadMaskData(CSectionReader& reader, LayerRecordInfo& layer)
{
    const std::uint32_t length = reader.Number(4);
    const std::uint64_t end = reader.Position() + length;
    if (length > reader.Left()) {
        return false;
    }
    if (length >= 20) {
        LayerMaskInfo& mask = layer.mask;
        mask.present = true;
        mask.rect = ReadRect(reader);
        if (mask.rect.Width() > kMaxLayerSide || mask.rect.Height() > kMaxLayerSide) {
            return false;
        }
        mask.defaultColour = static_cast<std::uint8_t>(reader.Number(1));
        const std::uint32_t flags = reader.Number(1);
        mask.disabled = (flags & 2u) != 0;
        mask.invert = (flags & 4u) != 0;
        mask.fromRender = (flags & 8u) != 0;
        if (mask.fromRender) {
            // Channel -2 holds a vector mask's rendering; a pixel mask, if
            // any, follows as the real user mask.
            layer.vectorMask = mask;
            mask.present = false;
        }
        // The real user mask's flags, colour and rectangle come first where
        // the mask data has room for them, then the parameters (the order
        // Photoshop's files show).
        if (length >= 36) {
            if (layer.Channel(-3) == nullptr) {
                reader.Skip(18);
            } else {
                if (end - std::min(end, reader.Position()) >= 18) {
                    if (!layer.vectorMask.present) {
                        layer.vectorMask = mask;  // channel -2 beside a real user mask
                        layer.vectorMask.present = true;
                    }
                    const std::uint32_t realFlags = reader.Number(1);
                    mask.defaultColour = static_cast<std::uint8_t>(reader.Number(1));
                    mask.rect = ReadRect(reader);
                    if (mask.rect.Width() > kMaxLayerSide || mask.rect.Height() > kMaxLayerSide) {
                        return false;
                    }
                    mask.present = true;
                    mask.disabled = (realFlags & 2u) != 0;
                    mask.invert = (realFlags & 4u) != 0;
                    mask.fromRender = false;
                    mask.channelId = -3;
                }
            }
        }
        if ((flags & 16u) != 0) {
            // Mask parameters (in a 20-byte mask data too, in place of its
            // padding): densities are one byte, feathers eight (a feather
            // is not drawn). Parameters that run past the mask data are
            // not believed.
            const std::uint32_t parameters = reader.Number(1);
            if ((parameters & 1u) != 0) {
                layer.userMaskDensity = static_cast<std::uint8_t>(reader.Number(1));
            }
            reader.Skip((parameters & 2u) ? 8u : 0u);
            if ((parameters & 4u) != 0) {
                layer.vectorMaskDensity = static_cast<std::uint8_t>(reader.Number(1));
            }
            reader.Skip((parameters & 8u) ? 8u : 0u);
            if (reader.Position() > end) {
                layer.userMaskDensity = layer.vectorMaskDensity = 255;
            }
        }
    }
    reader.SeekTo(end);
    return !reader.Failed();
}

// The additional layer info blocks inside [position, end): the keys drawing
// needs. Some writers pad blocks to four bytes rather than two.
void ReadLayerBlocks(CSectionReader& reader, std::uint64_t end, LayerRecordInfo& layer)
{
    while (end - std::min(end, reader.Position()) >= 12) {
        const std::uint64_t start = reader.Position();
        const std::uint32_t signature = reader.Number(4);
        if (signature != FourCharKey("8BIM") && signature != FourCharKey("8B64")) {
            return;
        }
        const std::uint32_t key = reader.Number(4);
        const std::uint64_t length = reader.Number(4);
        const std::uint64_t data = reader.Position();
        if (length > end - data) {
            return;
        }
        if ((key == FourCharKey("lsct") || key == FourCharKey("lsdk")) && length >= 4) {
            layer.sectionType = reader.Number(4);
            if (length >= 12 && reader.Number(4) == FourCharKey("8BIM")) {
                layer.sectionBlendMode = reader.Number(4);
            }
        } else if (key == FourCharKey("iOpa") && length >= 1) {
            layer.fillOpacity = static_cast<std::uint8_t>(reader.Number(1));
        } else if (key == FourCharKey("SoCo") || key == FourCharKey("GdFl") || key == FourCharKey("PtFl") ||
                   key == FourCharKey("vscg")) {
            // A fill layer (vscg: a shape's fill beside its stroke).
            layer.fillLayer = true;
            if (key == FourCharKey("SoCo")) {
                layer.solidFillOffset = data;
                layer.solidFillLength = length;
            } else if (key != FourCharKey("vscg")) {
                layer.paintFillKey = key;
                layer.paintFillOffset = data;
                layer.paintFillLength = length;
            }
        } else if (key == FourCharKey("vmsk") || key == FourCharKey("vsms")) {
            layer.vectorPathOffset = data;
            layer.vectorPathLength = length;
        } else if (IsAdjustmentKey(key)) {
            layer.adjustmentKey = key;
            layer.adjustmentOffset = data;
            layer.adjustmentLength = length;
        } else if (key == FourCharKey("lmfx") || (key == FourCharKey("lfx2") && !layer.multiEffects)) {
            // 'lmfx' holds all of a layer's effects where 'lfx2' holds the
            // first of each kind.
            layer.multiEffects = key == FourCharKey("lmfx");
            layer.effectsOffset = data;
            layer.effectsLength = length;
        } else if (key == FourCharKey("lrFX")) {
            layer.legacyEffectsOffset = data;
            layer.legacyEffectsLength = length;
        } else if (key == FourCharKey("artb") || key == FourCharKey("artd") || key == FourCharKey("abdd")) {
            layer.artboardOffset = data;
            layer.artboardLength = length;
        } else if (key == FourCharKey("infx") && length >= 1) {
            layer.interiorEffectsAsGroup = reader.Number(1) != 0;
        } else if (key == FourCharKey("knko") && length >= 1) {
            layer.knockout = static_cast<std::uint8_t>(reader.Number(1));
        } else if (key == FourCharKey("CgEd")) {
            layer.descriptorOffset = data;
            layer.descriptorLength = length;
        }
        std::uint64_t next = data + length + (length & 1u);
        // A block padded to four bytes: the next one starts after the pad.
        const std::uint64_t padded4 = data + ((length + 3) & ~std::uint64_t{3});
        if (next != padded4 && padded4 + 4 <= end) {
            std::uint8_t probe[4];
            reader.SeekTo(next);
            if (next + 4 > end || !reader.Read(probe, 4) ||
                (std::memcmp(probe, "8BIM", 4) != 0 && std::memcmp(probe, "8B64", 4) != 0)) {
                next = padded4;
            }
        }
        if (reader.Failed() || next <= start) {
            return;
        }
        reader.SeekTo(std::min(next, end));
    }
}

LayerProblem ReadRecord(CSectionReader& reader, LayerSectionInfo& section, LayerRecordInfo& layer)
{
    if (reader.Left() < kMinRecordBytes) {
        return LayerProblem::kRecord;
    }
    layer.rect = ReadRect(reader);
    if (layer.rect.Width() > kMaxLayerSide || layer.rect.Height() > kMaxLayerSide) {
        return LayerProblem::kRecord;
    }
    const std::uint32_t channels = reader.Number(2);
    if (channels > kMaxLayerChannels) {
        return LayerProblem::kChannelCount;
    }
    if (channels * kChannelEntryBytes > reader.Left()) {
        return LayerProblem::kRecord;
    }
    section.Charge(static_cast<std::int64_t>(channels * sizeof(LayerChannelData)));
    layer.channels.resize(channels);
    for (LayerChannelData& channel : layer.channels) {
        channel.id = static_cast<std::int16_t>(reader.Number(2));
        channel.length = reader.Number(4);
    }
    if (reader.Number(4) != FourCharKey("8BIM")) {
        return LayerProblem::kRecord;
    }
    layer.blendMode = reader.Number(4);
    layer.opacity = static_cast<std::uint8_t>(reader.Number(1));
    layer.clipped = reader.Number(1) != 0;
    const std::uint32_t flags = reader.Number(1);
    layer.hidden = (flags & 2u) != 0;
    reader.Skip(1);
    const std::uint32_t extraLength = reader.Number(4);
    if (reader.Failed() || extraLength > reader.Left()) {
        return LayerProblem::kRecord;
    }
    const std::uint64_t extraEnd = reader.Position() + extraLength;
    if (!ReadMaskData(reader, layer)) {
        return LayerProblem::kRecord;
    }
    // Blending ranges, then the Pascal name padded to four bytes.
    const std::uint32_t rangesLength = reader.Number(4);
    reader.Skip(rangesLength);
    const std::uint32_t nameLength = reader.Number(1);
    reader.Skip((nameLength + 1 + 3) / 4 * 4 - 1);
    if (reader.Failed() || reader.Position() > extraEnd) {
        return LayerProblem::kRecord;
    }
    ReadLayerBlocks(reader, extraEnd, layer);
    reader.SeekTo(extraEnd);
    return reader.Failed() ? LayerProblem::kRecord : LayerProblem::kNone;
}

// The layer info: count, records, then the channel data in record order.
LayerProblem ReadLayerInfo(const CLayerBytes& file, std::uint64_t begin, std::uint64_t end,
                           LayerSectionInfo& section)
{
    CSectionReader reader(file, begin, end);
    const auto count = static_cast<std::int16_t>(reader.Number(2));
    if (reader.Failed()) {
        return LayerProblem::kSectionLength;
    }
    const std::int32_t layers = count < 0 ? -std::int32_t{count} : count;
    if (static_cast<std::uint64_t>(layers) * kMinRecordBytes > reader.Left()) {
        return LayerProblem::kLayerCount;
    }
    section.Charge(std::int64_t{layers} * static_cast<std::int64_t>(sizeof(LayerRecordInfo)));
    section.layers.resize(static_cast<std::size_t>(layers));
    for (LayerRecordInfo& layer : section.layers) {
        const LayerProblem problem = ReadRecord(reader, section, layer);
        if (problem != LayerProblem::kNone) {
            return problem;
        }
    }
    std::uint64_t at = reader.Position();
    for (LayerRecordInfo& layer : section.layers) {
        for (LayerChannelData& channel : layer.channels) {
            if (channel.length > end - at) {
                return LayerProblem::kChannelLength;
            }
            channel.offset = at;
            at += channel.length;
        }
    }
    return LayerProblem::kNone;
}

}  // namespace

LayerSectionInfo::~LayerSectionInfo()
{
    ReleaseFileSizedCharge(m_charged);
}

void LayerSectionInfo::Charge(std::int64_t bytes)
{
    ChargeFileSized(bytes);
    m_charged += bytes;
}

const LayerChannelData* LayerRecordInfo::Channel(std::int16_t id) const
{
    for (const LayerChannelData& channel : channels) {
        if (channel.id == id) {
            return &channel;
        }
    }
    return nullptr;
}

LayerProblem ReadLayerSection(const CLayerBytes& file, std::uint64_t offset, LayerSectionInfo& section)
{
    CSectionReader outer(file, offset, file.Size());
    const std::uint64_t sectionLength = outer.Number(4);
    if (outer.Failed() || sectionLength > outer.Left()) {
        return LayerProblem::kSectionLength;
    }
    const std::uint64_t sectionEnd = outer.Position() + sectionLength;
    CSectionReader reader(file, outer.Position(), sectionEnd);
    const std::uint64_t infoLength = reader.Number(4);
    if (reader.Failed() || infoLength > reader.Left()) {
        return LayerProblem::kSectionLength;
    }
    const std::uint64_t infoBegin = reader.Position();
    bool read = false;  // the layer info was found in its place
    if (infoLength >= 2) {
        const LayerProblem problem = ReadLayerInfo(file, infoBegin, infoBegin + infoLength, section);
        if (problem != LayerProblem::kNone) {
            return problem;
        }
        read = !section.layers.empty();
    }
    // 16- and 32-bit documents keep their layer info in a block after the
    // global layer mask info.
    reader.Skip(infoLength);
    const std::uint32_t globalMaskLength = reader.Number(4);
    if (reader.Failed() || !reader.Skip(globalMaskLength)) {
        return LayerProblem::kNone;  // no layers, or no blocks after them
    }
    // The layer info's blocks are read once; the patterns' are noted.
    constexpr std::size_t kMaxPatternBlocks = 8;
    while (reader.Left() >= 12) {
        const std::uint32_t signature = reader.Number(4);
        if (signature != FourCharKey("8BIM") && signature != FourCharKey("8B64")) {
            break;
        }
        const std::uint32_t key = reader.Number(4);
        const std::uint64_t length = reader.Number(4);
        if (length > reader.Left()) {
            // Past the layers, a block that runs out only ends the walk.
            return read ? LayerProblem::kNone : LayerProblem::kSectionLength;
        }
        const std::uint64_t data = reader.Position();
        if ((key == FourCharKey("Lr16") || key == FourCharKey("Lr32")) && !read) {
            const LayerProblem problem = ReadLayerInfo(file, data, data + length, section);
            if (problem != LayerProblem::kNone) {
                return problem;
            }
            read = true;
        } else if ((key == FourCharKey("Patt") || key == FourCharKey("Pat2") || key == FourCharKey("Pat3")) &&
                   section.patternBlocks.size() < kMaxPatternBlocks) {
            section.patternBlocks.push_back({data, length});
        }
        // Blocks here are padded to four bytes by Photoshop, to two by some others.
        std::uint64_t next = data + ((length + 3) & ~std::uint64_t{3});
        if (next > sectionEnd) {
            next = data + length + (length & 1u);
        }
        reader.SeekTo(std::min(next, sectionEnd));
        if (reader.Failed()) {
            break;
        }
    }
    return LayerProblem::kNone;
}
