#include "psd/composite_transparency.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "psd/colour_modes.h"
#include "psd/sections/resource_walk.h"

namespace {

constexpr std::int16_t kAlphaIdentifiers = 1053;
constexpr std::int16_t kChannelDisplayInfo = 1077;
// The most global blocks looked at: real files have a handful; a hostile
// one is cut short.
constexpr int kMostBlocks = 4096;
// A matted composite rounds each channel once; a few levels below the
// white bound still count as matted.
constexpr int kMatteTolerance = 3;
// Data is read this much at a time.
constexpr std::size_t kChunk = 256 * 1024;
// Rows a thread takes at least: fewer cost more to start than to decode.
constexpr std::uint64_t kRowsPerPart = 64;

std::uint32_t Be32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::uint16_t Be16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

bool ReadBe32(const CPositionalFile& file, std::uint64_t offset, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!file.ReadAt(offset, bytes, sizeof bytes)) {
        return false;
    }
    value = Be32(bytes);
    return true;
}

// What the resources say of the first extra channel.
struct ResourceSigns {
    bool hasIdentifiers = false;
    std::uint32_t firstIdentifier = 0;
    bool hasDisplayInfo = false;
    std::uint8_t firstKind = 0;
};

ResourceSigns ReadResourceSigns(const CPositionalFile& file, std::uint64_t sectionOffset)
{
    ResourceSigns signs;
    ForEachResource(file, sectionOffset, [&](std::int16_t id, std::uint64_t data, std::uint32_t size) {
        std::uint8_t bytes[17];
        if (id == kAlphaIdentifiers && size >= 4 && file.ReadAt(data, bytes, 4)) {
            signs.hasIdentifiers = true;
            signs.firstIdentifier = Be32(bytes);
        }
        // A version, then 13 bytes a channel: colour space, colour, opacity, kind.
        if (id == kChannelDisplayInfo && size >= 17 && file.ReadAt(data, bytes, 17)) {
            signs.hasDisplayInfo = true;
            signs.firstKind = bytes[16];
        }
        return true;
    });
    return signs;
}

// What the layer section says: its layer count's sign, and whether a block
// of merged transparency follows the global layer mask info.
struct LayerSigns {
    bool negativeCount = false;
    bool mergedBlock = false;
};

LayerSigns ReadLayerSigns(const CPositionalFile& file, std::uint64_t sectionOffset)
{
    LayerSigns signs;
    std::uint32_t length = 0;
    std::uint32_t infoLength = 0;
    if (!ReadBe32(file, sectionOffset, length) || length < 4 ||
        !ReadBe32(file, sectionOffset + 4, infoLength)) {
        return signs;
    }
    const std::uint64_t end = sectionOffset + 4 + length;
    std::uint8_t count[2];
    if (infoLength >= 2 && file.ReadAt(sectionOffset + 8, count, 2)) {
        signs.negativeCount = static_cast<std::int16_t>(Be16(count)) < 0;
    }
    std::uint32_t maskLength = 0;
    const std::uint64_t mask = sectionOffset + 8 + std::uint64_t{infoLength};
    if (mask + 4 > end || !ReadBe32(file, mask, maskLength)) {
        return signs;
    }
    std::uint64_t at = mask + 4 + maskLength;
    for (int block = 0; block < kMostBlocks && at + 12 <= end; ++block) {
        std::uint8_t head[12];
        if (!file.ReadAt(at, head, sizeof head) ||
            (std::memcmp(head, "8BIM", 4) != 0 && std::memcmp(head, "8B64", 4) != 0)) {
            break;
        }
        const std::uint32_t size = Be32(head + 8);
        if (std::memcmp(head + 4, "Mtrn", 4) == 0 || std::memcmp(head + 4, "Mt16", 4) == 0 ||
            std::memcmp(head + 4, "Mt32", 4) == 0) {
            signs.mergedBlock = true;
        }
        // 16- and 32-bit documents keep their layer info in a block here.
        if ((std::memcmp(head + 4, "Lr16", 4) == 0 || std::memcmp(head + 4, "Lr32", 4) == 0) && size >= 2 &&
            file.ReadAt(at + 12, count, 2) && static_cast<std::int16_t>(Be16(count)) < 0) {
            signs.negativeCount = true;
        }
        at += 12 + std::uint64_t{size};
    }
    return signs;
}

std::uint8_t ToEightBits(const std::uint8_t* sample, std::size_t sampleBytes)
{
    if (sampleBytes == 1) {
        return sample[0];
    }
    const unsigned value = Be16(sample);
    return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
}

// Runs `part(first, last)` over rows [0, rows) cut into up to `threads`
// parts, each on a thread of its own (the first on the calling one, and
// the rest there too where no thread can be had); true when every part was.
bool ForRowParts(int threads, std::uint64_t rows,
                 const std::function<bool(std::uint64_t, std::uint64_t)>& part)
{
    const std::uint64_t parts = std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), rows / kRowsPerPart));
    std::vector<char> done(static_cast<std::size_t>(parts), 0);
    const auto run = [&](std::uint64_t k) {
        done[static_cast<std::size_t>(k)] = part(rows * k / parts, rows * (k + 1) / parts) ? 1 : 0;
    };
    std::vector<std::thread> workers;
    std::uint64_t started = 1;
    for (; started < parts; ++started) {
        try {
            workers.emplace_back(run, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    run(0);
    for (std::uint64_t k = started; k < parts; ++k) {
        run(k);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; });
}

bool ReadRawRows(const CPositionalFile& file, std::uint64_t planeOffset, std::size_t sampleBytes,
                 std::uint8_t* out, std::uint64_t pixels)
{
    std::vector<std::uint8_t> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, pixels * sampleBytes)));
    std::uint64_t done = 0;
    while (done < pixels) {
        const std::uint64_t take = std::min<std::uint64_t>(chunk.size() / sampleBytes, pixels - done);
        if (!file.ReadAt(planeOffset + done * sampleBytes, chunk.data(),
                         static_cast<std::size_t>(take * sampleBytes))) {
            return false;
        }
        for (std::uint64_t i = 0; i < take; ++i) {
            out[done + i] = ToEightBits(chunk.data() + i * sampleBytes, sampleBytes);
        }
        done += take;
    }
    return true;
}

// One PackBits row of `rowBytes` bytes from `count` bytes; false when they
// do not give the whole row.
bool UnpackRow(const std::uint8_t* input, std::size_t count, std::uint8_t* row, std::size_t rowBytes)
{
    std::size_t in = 0;
    std::size_t out = 0;
    while (out < rowBytes && in < count) {
        const std::uint8_t header = input[in++];
        if (header < 128) {
            const std::size_t literal = std::size_t{header} + 1;
            if (in + literal > count || out + literal > rowBytes) {
                return false;
            }
            std::memcpy(row + out, input + in, literal);
            in += literal;
            out += literal;
        } else if (header > 128) {
            const std::size_t run = 257 - std::size_t{header};
            if (in >= count || out + run > rowBytes) {
                return false;
            }
            std::memset(row + out, input[in++], run);
            out += run;
        }
    }
    return out == rowBytes;
}

bool ReadRawPlane(const CPositionalFile& file, std::uint64_t planeOffset, const PsdHeaderFields& header,
                  std::size_t sampleBytes, std::uint8_t* out, int threads)
{
    const std::uint64_t width = static_cast<std::uint64_t>(header.width);
    return ForRowParts(threads, static_cast<std::uint64_t>(header.height),
                       [&](std::uint64_t first, std::uint64_t last) {
                           return ReadRawRows(file, planeOffset + first * width * sampleBytes, sampleBytes,
                                              out + first * width, (last - first) * width);
                       });
}

bool ReadRunLengthPlane(const CPositionalFile& file, std::uint64_t imageData, const PsdHeaderFields& header,
                        std::uint64_t channel, std::size_t sampleBytes, std::uint8_t* out, int threads)
{
    const std::uint64_t rows = static_cast<std::uint64_t>(header.height);
    const std::uint64_t tableOffset = imageData + 2;
    // The data of the channels before this one: the sum of their rows' counts.
    std::uint64_t skipped = 0;
    std::vector<std::uint8_t> counts(
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, 2 * rows * (channel + 1))));
    const std::uint64_t before = rows * channel;
    for (std::uint64_t done = 0; done < before;) {
        const std::uint64_t take = std::min<std::uint64_t>(counts.size() / 2, before - done);
        if (!file.ReadAt(tableOffset + 2 * done, counts.data(), static_cast<std::size_t>(2 * take))) {
            return false;
        }
        for (std::uint64_t i = 0; i < take; ++i) {
            skipped += Be16(counts.data() + 2 * i);
        }
        done += take;
    }
    std::vector<std::uint8_t> own(static_cast<std::size_t>(2 * rows));
    if (!file.ReadAt(tableOffset + 2 * before, own.data(), own.size())) {
        return false;
    }
    // Where each row's data starts, so that parts of the rows decode apart.
    std::vector<std::uint64_t> starts(static_cast<std::size_t>(rows) + 1);
    starts[0] = tableOffset + 2 * rows * static_cast<std::uint64_t>(header.channels) + skipped;
    for (std::uint64_t y = 0; y < rows; ++y) {
        starts[static_cast<std::size_t>(y) + 1] =
            starts[static_cast<std::size_t>(y)] + Be16(own.data() + 2 * y);
    }
    const std::size_t width = static_cast<std::size_t>(header.width);
    const std::size_t rowBytes = width * sampleBytes;
    const auto start = [&starts](std::uint64_t y) { return starts[static_cast<std::size_t>(y)]; };
    return ForRowParts(threads, rows, [&](std::uint64_t first, std::uint64_t last) {
        // Runs of rows are read together, up to a chunk of bytes at a time.
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> row(rowBytes);
        std::uint64_t y = first;
        while (y < last) {
            std::uint64_t end = y + 1;
            while (end < last && start(end + 1) - start(y) <= kChunk) {
                ++end;
            }
            input.resize(static_cast<std::size_t>(start(end) - start(y)));
            if (!input.empty() && !file.ReadAt(start(y), input.data(), input.size())) {
                return false;
            }
            const std::uint64_t base = start(y);
            for (; y < end; ++y) {
                const std::size_t count = static_cast<std::size_t>(start(y + 1) - start(y));
                if (!UnpackRow(input.data() + (start(y) - base), count, row.data(), rowBytes)) {
                    return false;
                }
                std::uint8_t* target = out + y * width;
                if (sampleBytes == 1) {
                    std::memcpy(target, row.data(), width);
                    continue;
                }
                for (std::size_t x = 0; x < width; ++x) {
                    target[x] = ToEightBits(row.data() + x * sampleBytes, sampleBytes);
                }
            }
        }
        return true;
    });
}

}  // namespace

int ColourChannelsOf(const PsdHeaderFields& header)
{
    switch (header.colourMode) {
        case kGreyscale:
        case kIndexed:
        case kDuotone:
            return 1;
        case kRgb:
        case kLab:
            return 3;
        case kCmyk:
            return 4;
        default:
            return 0;
    }
}

TransparencySign FindTransparencyChannel(const CPositionalFile& file, const PsdHeaderFields& header,
                                         const SectionOffsets& sections, int& channel)
{
    channel = -1;
    const int colours = ColourChannelsOf(header);
    if (colours == 0 || header.channels <= colours || !file.Valid()) {
        return TransparencySign::kNone;
    }
    TransparencySign sign = TransparencySign::kNone;
    const LayerSigns layers = ReadLayerSigns(file, sections.layers);
    const ResourceSigns resources = ReadResourceSigns(file, sections.resources);
    if (layers.negativeCount) {
        sign = TransparencySign::kNegativeLayerCount;
    } else if (layers.mergedBlock) {
        sign = TransparencySign::kMergedBlock;
    } else if (resources.hasIdentifiers) {
        sign = resources.firstIdentifier == 0 ? TransparencySign::kAlphaIdentifier : TransparencySign::kNone;
    } else if (!resources.hasDisplayInfo) {
        sign = TransparencySign::kUnmarked;
    }
    // Display info alone names a saved selection or a spot channel.
    if (sign != TransparencySign::kNone) {
        channel = colours;
    }
    return sign;
}

bool ReadCompositeTransparency(const CPositionalFile& file, const PsdHeaderFields& header,
                               const SectionOffsets& sections, CompositeTransparency& result, int threads)
{
    result = CompositeTransparency();
    int channel = -1;
    const TransparencySign sign = FindTransparencyChannel(file, header, sections, channel);
    if (sign == TransparencySign::kNone || header.width <= 0 || header.height <= 0 ||
        (header.depth != 8 && header.depth != 16)) {
        return false;
    }
    std::uint8_t method[2];
    if (!file.ReadAt(sections.imageData, method, 2)) {
        return false;
    }
    const std::size_t sampleBytes = header.depth == 16 ? 2 : 1;
    const auto channelIndex = static_cast<std::uint64_t>(channel);
    const std::uint64_t pixels =
        std::uint64_t{static_cast<std::uint32_t>(header.width)} * static_cast<std::uint32_t>(header.height);
    CompositeTransparency read;
    try {
        read.alpha.resize(static_cast<std::size_t>(pixels));
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool whole = false;
    switch (Be16(method)) {
        case 0:
            whole = ReadRawPlane(file, sections.imageData + 2 + pixels * sampleBytes * channelIndex, header,
                                 sampleBytes, read.alpha.data(), threads);
            break;
        case 1:
            whole = ReadRunLengthPlane(file, sections.imageData, header, channelIndex, sampleBytes,
                                       read.alpha.data(), threads);
            break;
        default:
            break;
    }
    if (!whole) {
        return false;
    }
    read.sign = sign;
    read.channel = channel;
    read.width = header.width;
    read.height = header.height;
    read.anyTransparent =
        std::any_of(read.alpha.begin(), read.alpha.end(), [](std::uint8_t a) { return a != 255; });
    result = std::move(read);
    return true;
}

bool JudgeMatte(const std::uint8_t* bits, std::size_t stride, const CompositeTransparency& transparency,
                int threads)
{
    const auto width = static_cast<std::size_t>(transparency.width);
    const auto height = static_cast<std::uint64_t>(transparency.height);
    return ForRowParts(threads, height, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t y = first; y < last; ++y) {
            const std::uint8_t* pixel = bits + static_cast<std::size_t>(height - 1 - y) * stride;
            const std::uint8_t* alpha = transparency.alpha.data() + static_cast<std::size_t>(y) * width;
            int lowest = 255;
            for (std::size_t x = 0; x < width; ++x, pixel += 3) {
                // How far the darkest channel lies above the white bound.
                const int darkest = std::min({pixel[0], pixel[1], pixel[2]});
                lowest = std::min(lowest, darkest + alpha[x]);
            }
            if (lowest < 255 - kMatteTolerance) {
                return false;
            }
        }
        return true;
    });
}

void RemoveWhiteMatte(std::uint8_t* bits, std::size_t stride, const CompositeTransparency& transparency,
                      int threads)
{
    const auto width = static_cast<std::size_t>(transparency.width);
    const auto height = static_cast<std::uint64_t>(transparency.height);
    ForRowParts(threads, height, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t y = first; y < last; ++y) {
            std::uint8_t* pixel = bits + static_cast<std::size_t>(height - 1 - y) * stride;
            const std::uint8_t* alpha = transparency.alpha.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x, pixel += 3) {
                const int a = alpha[x];
                if (a == 255) {
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    if (a == 0) {
                        pixel[k] = 0;
                        continue;
                    }
                    const int colour = ((pixel[k] - (255 - a)) * 255 + a / 2) / a;
                    pixel[k] = static_cast<std::uint8_t>(std::clamp(colour, 0, 255));
                }
            }
        }
        return true;
    });
}
