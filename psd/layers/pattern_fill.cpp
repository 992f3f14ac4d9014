// Reading patterns from their blocks with checked lengths, and tiling them.

#include "psd/layers/pattern_fill.h"

#include <algorithm>
#include <cmath>

#include "psd/decode/packbits.h"
#include "psd/file_sized_memory.h"
#include "psd/layers/action_descriptor.h"

namespace {

constexpr int kRgbMode = 3;

// Big-endian numbers read at their place, every read checked to end
// before `end`.
class CBlockReader {
   public:
    // `at` must not lie past `end`: the checks subtract the two unsigned positions, and the moves
    // below keep them in that order.
    CBlockReader(const CLayerBytes& file, std::uint64_t at, std::uint64_t end) : m_file(file), m_at(at), m_end(end) {}
    bool Failed() const { return m_failed; }
    std::uint64_t Position() const { return m_at; }
    // Nothing is left after a failure, so loops that test Left() stop by themselves.
    std::uint64_t Left() const { return m_failed ? 0 : m_end - m_at; }
    // Takes at most four bytes. A failed read gives 0 and the failure sticks, so callers can read
    // several fields and test Failed() once.
    std::uint32_t Number(int bytes)
    {
        std::uint8_t data[4] = {};
        if (!Read(data, static_cast<std::size_t>(bytes))) {
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | data[i];
        }
        return value;
    }
    bool Read(std::uint8_t* out, std::size_t count)
    {
        // Comparing with what is left, instead of adding `count` to the position, cannot overflow.
        // A failed read leaves the position where it was.
        if (m_failed || count > m_end - m_at || !m_file.ReadAt(m_at, out, count)) {
            m_failed = true;
            return false;
        }
        m_at += count;
        return true;
    }
    bool Skip(std::uint64_t count)
    {
        if (m_failed || count > m_end - m_at) {
            m_failed = true;
            return false;
        }
        m_at += count;
        return true;
    }
    // Moves forward only. A pattern whose stated length is shorter than its own header therefore
    // fails the reader instead of sending it back over bytes already read.
    void SeekTo(std::uint64_t at)
    {
        if (at > m_end || at < m_at) {
            m_failed = true;
        } else {
            m_at = at;
        }
    }

   private:
    const CLayerBytes& m_file;
    std::uint64_t m_at;
    std::uint64_t m_end;
    bool m_failed = false;
};

// One channel of a pattern's array list: `width` x `height` samples of
// `depth` bits, raw or run-length, at the reader into plane `k` of `image`.
bool ReadPatternChannel(CBlockReader& reader, std::uint64_t end, int depth, int compression, int k,
                        PatternImage& image)
{
    // Decode passes only depths of 8 and 16, so a sample is one or two bytes.
    const std::size_t sampleBytes = static_cast<std::size_t>(depth / 8);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * sampleBytes;
    CFileSizedBuffer row(static_cast<std::int64_t>(rowBytes));
    std::vector<std::uint16_t> counts;
    std::vector<std::uint8_t> encoded;
    if (compression == 1) {
        counts.resize(static_cast<std::size_t>(image.height));
        // The byte counts of all rows stand before the first row. If the table is cut short the
        // reader has failed, and the row loop does not start.
        for (std::uint16_t& count : counts) {
            count = static_cast<std::uint16_t>(reader.Number(2));
        }
    } else if (compression != 0) {
        return false;
    }
    for (int y = 0; y < image.height && !reader.Failed(); ++y) {
        if (compression == 1) {
            const std::size_t count = counts[static_cast<std::size_t>(y)];
            encoded.resize(count);
            std::size_t trailing = 0;
            // The reader itself stops only at the pattern's end, so the row is also held to `end`,
            // the end of this channel.
            if (reader.Position() + count > end || !reader.Read(encoded.data(), count) ||
                !DecodePackBitsRow(encoded.data(), count, row.Data(), rowBytes, trailing)) {
                return false;
            }
        } else if (!reader.Read(row.Data(), rowBytes)) {
            return false;
        }
        float* out = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* sample = row.Data() + static_cast<std::size_t>(x) * sampleBytes;
            // Writes only plane `k` of each four-float pixel. Two-byte samples are big-endian:
            // 0x80 0x00 is 32768, or about 0.5.
            out[4 * x + k] = sampleBytes == 1 ? sample[0] / 255.0f
                                              : static_cast<float>(sample[0] << 8 | sample[1]) / 65535.0f;
        }
    }
    return !reader.Failed();
}

}  // namespace

std::shared_ptr<const PatternImage> CPatternLibrary::Find(std::string_view id, LayerSectionInfo& section)
{
    const auto known = m_decoded.find(id);
    if (known != m_decoded.end()) {
        // This may be a null kept from an earlier failed search, which is then not repeated.
        return known->second;
    }
    std::shared_ptr<const PatternImage> found;
    for (const LayerSectionInfo::Block& block : m_section.patternBlocks) {
        CBlockReader reader(m_file, block.offset, block.offset + block.length);
        // Twelve bytes are the length, version and mode; fewer cannot start a pattern.
        while (reader.Left() >= 12 && found == nullptr) {
            const std::uint32_t length = reader.Number(4);
            const std::uint64_t start = reader.Position();
            if (reader.Failed() || length > reader.Left()) {
                break;
            }
            const std::uint64_t end = start + length;
            const std::uint32_t version = reader.Number(4);
            const std::uint32_t mode = reader.Number(4);
            const int height = static_cast<int>(reader.Number(2));
            const int width = static_cast<int>(reader.Number(2));
            const std::uint32_t nameUnits = reader.Number(4);
            reader.Skip(std::uint64_t{nameUnits} * 2);
            // A one-byte length keeps the id to 255 bytes, whatever the file says.
            const std::uint32_t idLength = reader.Number(1);
            std::string name(idLength, '\0');
            reader.Read(reinterpret_cast<std::uint8_t*>(name.data()), idLength);
            // A damaged header ends the search of this block only; the blocks after it are still
            // tried.
            if (reader.Failed()) {
                break;
            }
            if (version == 1 && mode == kRgbMode && name == id) {
                // Both sides come from two-byte fields, and the 64-bit product cannot overflow.
                // 2048 x 1024 is exactly kMaxPixels and passes; 2048 x 1025 does not.
                const std::int64_t pixels = std::int64_t{width} * height;
                if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && pixels <= kMaxPixels) {
                    // Charged before Decode allocates, at 16 bytes a pixel: 256 x 256 costs
                    // 1048576 bytes. The charge is not taken back here if decoding fails.
                    section.Charge(pixels * 4 * static_cast<std::int64_t>(sizeof(float)));
                    found = Decode(reader.Position(), end, width, height);
                }
                // The first match ends this block even if it was too big or did not decode; a
                // later block may still supply the id.
                break;
            }
            // Each pattern is padded to four bytes.
            reader.SeekTo(std::min(block.offset + block.length, start + ((std::uint64_t{length} + 3) & ~std::uint64_t{3})));
        }
        if (found != nullptr) {
            break;
        }
    }
    // Null is stored as well, so an id that cannot be drawn costs one search and at most one
    // charge per block.
    m_decoded.emplace(std::string(id), found);
    return found;
}

// Gives a whole image or null: a channel that is damaged or of another size discards the planes
// already read.
std::shared_ptr<const PatternImage> CPatternLibrary::Decode(std::uint64_t offset, std::uint64_t end, int width,
                                                            int height) const
{
    CBlockReader reader(m_file, offset, end);
    // The virtual memory array list: version 3, its length, its rectangle,
    // a channel count, then each channel (and a user and a sheet mask).
    if (reader.Number(4) != 3) {
        return nullptr;
    }
    const std::uint32_t listLength = reader.Number(4);
    if (reader.Failed() || listLength > reader.Left()) {
        return nullptr;
    }
    const std::uint64_t listEnd = reader.Position() + listLength;
    // The list's own rectangle is passed over; the size is checked on each channel's rectangle
    // instead.
    reader.Skip(16);
    const std::uint32_t channels = reader.Number(4);
    // The limit also keeps `channels + 2` below from wrapping round to a small number.
    if (reader.Failed() || channels > 64) {
        return nullptr;
    }
    auto image = std::make_shared<PatternImage>();
    image->width = width;
    image->height = height;
    // Only planes 0 to 2 are written below, so the fourth keeps this 1.0 and the pattern covers
    // fully.
    image->rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 1.0f);
    // The first three channels written are red, green and blue; the masks
    // after them are not drawn.
    int colour = 0;
    for (std::uint32_t i = 0; i < channels + 2 && colour < 3 && reader.Left() >= 4; ++i) {
        // An unwritten channel consists of this flag alone, so the next one follows at once.
        if (reader.Number(4) == 0) {
            continue;  // not written
        }
        const std::uint32_t length = reader.Number(4);
        if (reader.Failed() || length > reader.Left() || reader.Position() + length > listEnd) {
            return nullptr;
        }
        if (length == 0) {
            continue;
        }
        // The length counts from here, so it includes the 23 bytes of depth, rectangle, depth
        // again and compression.
        const std::uint64_t next = reader.Position() + length;
        const std::uint32_t depth = reader.Number(4);
        const std::int32_t top = static_cast<std::int32_t>(reader.Number(4));
        const std::int32_t left = static_cast<std::int32_t>(reader.Number(4));
        const std::int32_t bottom = static_cast<std::int32_t>(reader.Number(4));
        const std::int32_t right = static_cast<std::int32_t>(reader.Number(4));
        reader.Number(2);  // the depth again
        const int compression = static_cast<int>(reader.Number(1));
        // The order matters: depth and size are proved before ReadPatternChannel sizes its row and
        // writes into the image. The 64-bit differences cannot overflow, even for extreme
        // coordinates.
        if (reader.Failed() || (depth != 8 && depth != 16) || std::int64_t{bottom} - top != height ||
            std::int64_t{right} - left != width ||
            !ReadPatternChannel(reader, next, static_cast<int>(depth), compression, colour, *image)) {
            return nullptr;
        }
        // Counts channels read, not places in the list: if the first is unwritten, the second
        // becomes red.
        ++colour;
        // Passes over whatever the channel holds after its last row.
        reader.SeekTo(next);
    }
    if (colour < 3) {
        return nullptr;
    }
    return image;
}

// PaintRow uses the image without a null test, so paint only after this has returned true. A false
// return may already have replaced `m_image`.
bool CPatternPaint::Read(const DescriptorItem& settings, double originX, double originY,
                         CPatternLibrary& patterns, LayerSectionInfo& section)
{
    const DescriptorItem* pattern = settings.Find("Ptrn");
    if (pattern == nullptr || pattern->type != DescriptorItem::Type::kObject) {
        return false;
    }
    const DescriptorItem* id = pattern->Find("Idnt");
    if (id == nullptr || id->type != DescriptorItem::Type::kText) {
        return false;
    }
    m_image = patterns.Find(id->value, section);
    if (m_image == nullptr) {
        return false;
    }
    // A percentage: 250 becomes a scale of 2.5, and 0 is raised to 1%, which keeps PaintRow from
    // dividing by zero. The test for finite values comes first because std::clamp would let a NaN
    // through.
    const double scale = settings.NumberOf("Scl ", 100.0);
    if (!std::isfinite(scale)) {
        return false;
    }
    // Photoshop offers 1% to 1000%.
    m_scale = std::clamp(scale, 1.0, 1000.0) / 100.0;
    double phaseX = 0.0;
    double phaseY = 0.0;
    if (const DescriptorItem* phase = settings.Find("phase")) {
        phaseX = phase->NumberOf("Hrzn", 0.0);
        phaseY = phase->NumberOf("Vrtc", 0.0);
        if (!std::isfinite(phaseX) || !std::isfinite(phaseY)) {
            return false;
        }
    }
    // Whole tiles are dropped from the phase, since the tiling repeats: with a width of 50 at
    // scale 2, a phase of 130 shifts by 30. A negative phase keeps its sign, which PaintRow's wrap
    // allows for.
    m_originX = originX + std::fmod(phaseX, m_image->width * m_scale);
    m_originY = originY + std::fmod(phaseY, m_image->height * m_scale);
    return true;
}

void CPatternPaint::PaintRow(int x, int y, int width, int planes, float* const* colour, float* alpha) const
{
    const PatternImage& image = *m_image;
    // Rounding down makes places left of or above the origin wrap too: -0.5 with a side of 8 gives
    // 7. The clamp catches rounding, where a tiny negative place plus 8 comes out as 8 itself.
    const auto wrap = [](double at, int side) {
        const double tiles = std::floor(at / side);
        const int index = static_cast<int>(at - tiles * side);
        return std::clamp(index, 0, side - 1);
    };
    // Takes the nearest sample at the pixel's centre, without smoothing: from origin 0 at scale 2,
    // y = 3 gives 3.5 / 2 = 1.75, so row 1. The row holds for the whole run and is found once.
    const int row = wrap((y + 0.5 - m_originY) / m_scale, image.height);
    const float* samples = image.rgba.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) * 4;
    for (int i = 0; i < width; ++i) {
        const int column = wrap((x + i + 0.5 - m_originX) / m_scale, image.width);
        const float* sample = samples + static_cast<std::size_t>(column) * 4;
        // Planes past the third are left as the caller had them.
        for (int k = 0; k < planes && k < 3; ++k) {
            colour[k][i] = sample[k];
        }
        alpha[i] = sample[3];
    }
}
