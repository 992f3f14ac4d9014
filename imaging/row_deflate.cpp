#include "imaging/row_deflate.h"

#include <algorithm>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the matcher compares bytes eight at a time, low first");

namespace {

// Shorter matches than this are left as literals: on noise-like rows a
// three-byte match at one of two distances is mostly chance, and its length
// and distance codes cost more than the literals would (the 8k RGBA input:
// 79.3 MB with matches of 3, 74.1 MB from 4; 16-bit RGB gains little more
// from 3, and loses 5 % from 5). It is also what lets the matcher reject a
// byte with one 32-bit comparison a distance.
constexpr unsigned kMinMatch = 4;
constexpr unsigned kMaxMatch = 258;
constexpr std::size_t kLiteralLengthSymbols = 286;
constexpr std::size_t kDistanceSymbols = 30;
constexpr std::size_t kCodeLengthSymbols = 19;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxCodeLengthBits = 7;
constexpr std::size_t kMaxStoredBytes = 65535;
// A stored block's head at most: three bits, up to seven of padding, LEN
// and NLEN.
constexpr std::size_t kStoredHeadBits = 3 + 7 + 32;
// The bit writer's room past its last byte, and a little over.
constexpr std::size_t kWriterSlack = 16;

// Which length symbol (257 to 285) each match length takes, with its extra
// bits, as RFC 1951 3.2.5 lists them.
struct LengthTable {
    std::uint16_t symbol[kMaxMatch + 1] = {};
    std::uint8_t extraBits[kMaxMatch + 1] = {};
    std::uint16_t extraValue[kMaxMatch + 1] = {};
    std::uint8_t symbolExtraBits[kLiteralLengthSymbols] = {};

    LengthTable()
    {
        static const unsigned kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const unsigned kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (unsigned code = 0; code < 29; ++code) {
            const unsigned end = code + 1 < 29 ? kBase[code + 1] : kMaxMatch + 1;
            symbolExtraBits[257 + code] = static_cast<std::uint8_t>(kExtra[code]);
            for (unsigned length = kBase[code]; length < end; ++length) {
                symbol[length] = static_cast<std::uint16_t>(257 + code);
                extraBits[length] = static_cast<std::uint8_t>(kExtra[code]);
                extraValue[length] = static_cast<std::uint16_t>(length - kBase[code]);
            }
        }
    }
};

const LengthTable& Lengths()
{
    static const LengthTable table;
    return table;
}

// A distance of 1 to 8 as its symbol and extra bit.
struct DistanceCode {
    unsigned symbol;
    unsigned extraBits;
    unsigned extraValue;
};
DistanceCode DistanceCodeOf(std::size_t distance)
{
    if (distance <= 4) {
        return {static_cast<unsigned>(distance - 1), 0, 0};
    }
    return {distance <= 6 ? 4u : 5u, 1, static_cast<unsigned>((distance - 5) & 1)};
}

std::uint64_t Load64(const std::uint8_t* at)
{
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint32_t Load32(const std::uint8_t* at)
{
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// How many bytes from `here` equal those from `before` (which may overlap
// them, as a run does), at most `most`.
unsigned MatchLength(const std::uint8_t* here, const std::uint8_t* before, unsigned most)
{
    unsigned length = 0;
    while (length + 8 <= most) {
        const std::uint64_t differ = Load64(here + length) ^ Load64(before + length);
        if (differ != 0) {
            return length + static_cast<unsigned>(__builtin_ctzll(differ) >> 3);
        }
        length += 8;
    }
    while (length < most && here[length] == before[length]) {
        ++length;
    }
    return length;
}

// Bits written low first, as deflate orders them, through a 64-bit
// accumulator stored whole after every put (eight bytes, of which the whole
// ones are kept): no branch on how full it is, which on coded noise would be
// mispredicted every few symbols. The buffer needs 8 bytes of room past the
// last byte written.
class BitWriter {
   public:
    explicit BitWriter(std::uint8_t* out) : m_out(out) {}

    // `count` (at most 56) bits of `value`, which has none above them.
    void Put(std::uint64_t value, unsigned count)
    {
        m_bits |= value << m_count;
        m_count += count;
        std::memcpy(m_out, &m_bits, sizeof m_bits);
        m_out += m_count >> 3;
        m_bits >>= m_count & 56;
        m_count &= 7;
    }

    // Zero bits up to the next byte boundary.
    void AlignToByte() { Put(0, (8 - m_count) & 7); }

    // Bytes copied as they are; the writer must be on a byte boundary.
    void PutBytes(const std::uint8_t* bytes, std::size_t count)
    {
        if (count == 0) {
            return;  // an empty stored block may have no bytes to point at
        }
        std::memcpy(m_out, bytes, count);
        m_out += count;
    }

    // Where the next bytes would go, counting the bits still held.
    const std::uint8_t* End() const { return m_out + (m_count + 7) / 8; }

   private:
    std::uint8_t* m_out;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;  // below 8 between puts
};

// A canonical Huffman code: each symbol's length and its code, bits
// reversed for the low-first writer.
template <std::size_t Symbols>
struct HuffmanCode {
    std::uint8_t lengths[Symbols] = {};
    std::uint16_t codes[Symbols] = {};
};

// Lengths for a code of `frequencies`, none over `maxBits`. At least two
// symbols must be used: the code is then complete, which every inflater
// takes. The tree is built from the sorted leaves with two queues; lengths
// over the limit are cut to it and codes moved down a level until the
// lengths again fill the code space exactly (the way miniz limits them),
// the least frequent symbols taking the longest.
template <std::size_t Symbols>
void MakeLengths(const std::uint32_t (&frequencies)[Symbols], unsigned maxBits, HuffmanCode<Symbols>& code)
{
    struct Leaf {
        std::uint32_t frequency;
        std::uint16_t symbol;
    };
    Leaf leaves[Symbols];
    std::size_t used = 0;
    for (std::size_t symbol = 0; symbol < Symbols; ++symbol) {
        code.lengths[symbol] = 0;
        if (frequencies[symbol] > 0) {
            leaves[used++] = {frequencies[symbol], static_cast<std::uint16_t>(symbol)};
        }
    }
    std::sort(leaves, leaves + used, [](const Leaf& a, const Leaf& b) {
        return a.frequency != b.frequency ? a.frequency < b.frequency : a.symbol < b.symbol;
    });
    // Leaves first, then the inner nodes in the order they are made, each
    // node's parent after it.
    std::uint64_t weight[2 * Symbols];
    std::size_t parent[2 * Symbols];
    for (std::size_t i = 0; i < used; ++i) {
        weight[i] = leaves[i].frequency;
    }
    std::size_t nextLeaf = 0;
    std::size_t nextInner = used;
    std::size_t made = used;
    const auto smallest = [&] {
        if (nextLeaf < used && (nextInner >= made || weight[nextLeaf] <= weight[nextInner])) {
            return nextLeaf++;
        }
        return nextInner++;
    };
    while (made < 2 * used - 1) {
        const std::size_t a = smallest();
        const std::size_t b = smallest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }
    unsigned depth[2 * Symbols];
    depth[made - 1] = 0;
    unsigned perLength[kMaxCodeBits + 1] = {};
    for (std::size_t node = made - 1; node-- > 0;) {
        depth[node] = depth[parent[node]] + 1;
        if (node < used) {
            ++perLength[std::min(depth[node], maxBits)];
        }
    }
    std::uint32_t filled = 0;
    for (unsigned bits = 1; bits <= maxBits; ++bits) {
        filled += perLength[bits] << (maxBits - bits);
    }
    while (filled > (1u << maxBits)) {
        --perLength[maxBits];
        for (unsigned bits = maxBits - 1; bits > 0; --bits) {
            if (perLength[bits] > 0) {
                --perLength[bits];
                perLength[bits + 1] += 2;
                break;
            }
        }
        --filled;
    }
    std::size_t leaf = 0;
    for (unsigned bits = maxBits; bits >= 1; --bits) {
        for (unsigned n = perLength[bits]; n > 0; --n) {
            code.lengths[leaves[leaf++].symbol] = static_cast<std::uint8_t>(bits);
        }
    }
    // The canonical codes of RFC 1951 3.2.2, reversed.
    // (perLength[0] is 0: every used symbol is at least one bit long.)
    unsigned next[kMaxCodeBits + 1] = {};
    unsigned value = 0;
    for (unsigned bits = 1; bits <= maxBits; ++bits) {
        value = (value + perLength[bits - 1]) << 1;
        next[bits] = value;
    }
    for (std::size_t symbol = 0; symbol < Symbols; ++symbol) {
        const unsigned bits = code.lengths[symbol];
        if (bits == 0) {
            continue;
        }
        unsigned forward = next[bits]++;
        unsigned reversed = 0;
        for (unsigned i = 0; i < bits; ++i) {
            reversed = (reversed << 1) | (forward & 1);
            forward >>= 1;
        }
        code.codes[symbol] = static_cast<std::uint16_t>(reversed);
    }
}

// Makes sure at least two symbols are counted, adding the first unused ones
// (at a count of one, which only overstates the block's size).
template <std::size_t Symbols>
void UseAtLeastTwo(std::uint32_t (&frequencies)[Symbols])
{
    int used = 0;
    for (const std::uint32_t frequency : frequencies) {
        used += frequency > 0 ? 1 : 0;
    }
    for (std::size_t symbol = 0; used < 2 && symbol < Symbols; ++symbol) {
        if (frequencies[symbol] == 0) {
            frequencies[symbol] = 1;
            ++used;
        }
    }
}

// One block's code lengths sent as RFC 1951 3.2.7 has it: runs of a
// length (16) and of zeros (17, 18), with their extra bits.
struct CodeLengthItem {
    std::uint8_t symbol;
    std::uint8_t extra;
};
constexpr unsigned kCodeLengthExtraBits[kCodeLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr std::uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

std::size_t RunsOfLengths(const std::uint8_t* lengths, std::size_t count, CodeLengthItem* items)
{
    std::size_t made = 0;
    for (std::size_t i = 0; i < count;) {
        const std::uint8_t length = lengths[i];
        std::size_t run = 1;
        while (i + run < count && lengths[i + run] == length) {
            ++run;
        }
        i += run;
        if (length == 0) {
            for (; run >= 11; run -= std::min<std::size_t>(run, 138)) {
                items[made++] = {18, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11)};
            }
            if (run >= 3) {
                items[made++] = {17, static_cast<std::uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            items[made++] = {length, 0};
            for (--run; run >= 3; run -= std::min<std::size_t>(run, 6)) {
                items[made++] = {16, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3)};
            }
        }
        for (; run > 0; --run) {
            items[made++] = {length, 0};
        }
    }
    return made;
}

// A block's symbols counted as they are parsed.
struct Histogram {
    std::uint32_t literalLengths[kLiteralLengthSymbols];
    std::uint32_t distances[kDistanceSymbols];
};

// A block's tables and what the block costs coded with them.
struct BlockCode {
    HuffmanCode<kLiteralLengthSymbols> literalLength;
    HuffmanCode<kDistanceSymbols> distance;
    HuffmanCode<kCodeLengthSymbols> codeLength;
    CodeLengthItem items[kLiteralLengthSymbols + kDistanceSymbols];
    std::size_t itemCount = 0;
    std::size_t literalLengthsSent = 0;  // HLIT + 257
    std::size_t distancesSent = 0;      // HDIST + 1
    std::size_t codeLengthsSent = 0;    // HCLEN + 4
    std::uint64_t bits = 0;      // the whole block, head included
};

void MakeBlockCode(Histogram& histogram, BlockCode& block)
{
    const LengthTable& lengthTable = Lengths();
    histogram.literalLengths[kEndOfBlock] = 1;
    UseAtLeastTwo(histogram.literalLengths);
    UseAtLeastTwo(histogram.distances);
    MakeLengths(histogram.literalLengths, kMaxCodeBits, block.literalLength);
    MakeLengths(histogram.distances, kMaxCodeBits, block.distance);
    block.literalLengthsSent = kLiteralLengthSymbols;
    while (block.literalLength.lengths[block.literalLengthsSent - 1] == 0) {
        --block.literalLengthsSent;
    }
    block.distancesSent = kDistanceSymbols;
    while (block.distance.lengths[block.distancesSent - 1] == 0) {
        --block.distancesSent;
    }
    block.itemCount = RunsOfLengths(block.literalLength.lengths, block.literalLengthsSent, block.items);
    block.itemCount +=
        RunsOfLengths(block.distance.lengths, block.distancesSent, block.items + block.itemCount);
    std::uint32_t itemCounts[kCodeLengthSymbols] = {};
    for (std::size_t i = 0; i < block.itemCount; ++i) {
        ++itemCounts[block.items[i].symbol];
    }
    UseAtLeastTwo(itemCounts);
    MakeLengths(itemCounts, kMaxCodeLengthBits, block.codeLength);
    block.codeLengthsSent = kCodeLengthSymbols;
    while (block.codeLengthsSent > 4 &&
           block.codeLength.lengths[kCodeLengthOrder[block.codeLengthsSent - 1]] == 0) {
        --block.codeLengthsSent;
    }

    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(block.codeLengthsSent);
    for (std::size_t symbol = 0; symbol < kCodeLengthSymbols; ++symbol) {
        bits += std::uint64_t{itemCounts[symbol]} * (block.codeLength.lengths[symbol] + kCodeLengthExtraBits[symbol]);
    }
    for (std::size_t symbol = 0; symbol < kLiteralLengthSymbols; ++symbol) {
        bits += std::uint64_t{histogram.literalLengths[symbol]} *
                (block.literalLength.lengths[symbol] + lengthTable.symbolExtraBits[symbol]);
    }
    for (std::size_t symbol = 0; symbol < kDistanceSymbols; ++symbol) {
        // Symbols 4 and 5 (distances 5 to 8) carry one extra bit.
        bits += std::uint64_t{histogram.distances[symbol]} *
                (block.distance.lengths[symbol] + (symbol >= 4 ? 1u : 0u));
    }
    block.bits = bits;
}

void PutBlockHead(const BlockCode& block, bool final, BitWriter& out)
{
    out.Put((final ? 1u : 0u) | (2u << 1), 3);  // dynamic Huffman codes
    out.Put(static_cast<std::uint32_t>(block.literalLengthsSent - 257), 5);
    out.Put(static_cast<std::uint32_t>(block.distancesSent - 1), 5);
    out.Put(static_cast<std::uint32_t>(block.codeLengthsSent - 4), 4);
    for (std::size_t i = 0; i < block.codeLengthsSent; ++i) {
        out.Put(block.codeLength.lengths[kCodeLengthOrder[i]], 3);
    }
    for (std::size_t i = 0; i < block.itemCount; ++i) {
        const CodeLengthItem item = block.items[i];
        out.Put(block.codeLength.codes[item.symbol], block.codeLength.lengths[item.symbol]);
        if (kCodeLengthExtraBits[item.symbol] > 0) {
            out.Put(item.extra, kCodeLengthExtraBits[item.symbol]);
        }
    }
}

// The block's symbols in its codes, then its end.
void PutBlockSymbols(const BlockCode& block, const std::uint16_t* symbols, std::size_t count,
                     const DistanceCode (&distances)[2], BitWriter& out)
{
    const LengthTable& lengthTable = Lengths();
    const auto& literalLength = block.literalLength;
    // Each match length's code and extra bits as one put (at most 20 bits),
    // and each of the two distances' (at most 16).
    std::uint32_t lengthBits[kMaxMatch - 2];
    unsigned lengthCount[kMaxMatch - 2];
    for (unsigned length = 3; length <= kMaxMatch; ++length) {
        const unsigned symbol = lengthTable.symbol[length];
        lengthBits[length - 3] = literalLength.codes[symbol] |
                                 (std::uint32_t{lengthTable.extraValue[length]} << literalLength.lengths[symbol]);
        lengthCount[length - 3] = literalLength.lengths[symbol] + lengthTable.extraBits[length];
    }
    std::uint32_t distanceBits[2];
    unsigned distanceCount[2];
    for (int far = 0; far < 2; ++far) {
        const DistanceCode code = distances[far];
        distanceBits[far] = block.distance.codes[code.symbol] | (code.extraValue << block.distance.lengths[code.symbol]);
        distanceCount[far] = block.distance.lengths[code.symbol] + code.extraBits;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned symbol = symbols[i];
        if (symbol < 256) {
            out.Put(literalLength.codes[symbol], literalLength.lengths[symbol]);
            continue;
        }
        const unsigned length = (symbol - 256) & 255;
        const unsigned far = (symbol - 256) >> 8;
        out.Put(lengthBits[length], lengthCount[length]);
        out.Put(distanceBits[far], distanceCount[far]);
    }
    out.Put(literalLength.codes[kEndOfBlock], literalLength.lengths[kEndOfBlock]);
}

// Bytes as stored blocks of at most 65535, the last one final where asked.
void PutStored(const std::uint8_t* bytes, std::size_t count, bool final, BitWriter& out)
{
    do {
        const std::size_t part = std::min(count, kMaxStoredBytes);
        count -= part;
        out.Put(final && count == 0 ? 1u : 0u, 3);  // stored
        out.AlignToByte();
        out.Put(static_cast<std::uint32_t>(part), 16);
        out.Put(static_cast<std::uint32_t>(~part & 0xFFFF), 16);
        out.PutBytes(bytes, part);
        bytes += part;
    } while (count > 0);
}

std::uint64_t StoredBits(std::size_t count)
{
    const std::uint64_t parts = std::max<std::uint64_t>(1, (count + kMaxStoredBytes - 1) / kMaxStoredBytes);
    return parts * kStoredHeadBits + 8 * std::uint64_t{count};
}

// The bytes being coded, how far before them the history reaches (at most
// a pixel), and the two distances matched.
struct Rows {
    const std::uint8_t* data;
    std::size_t count;
    std::size_t reach;
    std::size_t pixelBytes;
    DistanceCode distances[2];  // one byte back, one pixel back
};

// The longest match at `at`, one byte or one pixel back (the nearer where
// equal), each only as far back as the history reaches; 0 where neither is
// kMinMatch long.
unsigned LongestMatch(const Rows& rows, std::size_t at, unsigned& far)
{
    const unsigned most = static_cast<unsigned>(std::min<std::size_t>(rows.count - at, kMaxMatch));
    if (most < kMinMatch) {
        return 0;
    }
    const std::uint8_t* here = rows.data + at;
    unsigned length = at + rows.reach >= 1 ? MatchLength(here, here - 1, most) : 0;
    far = 0;
    if (rows.pixelBytes > 1 && length < most && at + rows.reach >= rows.pixelBytes) {
        const unsigned pixel = MatchLength(here, here - rows.pixelBytes, most);
        if (pixel > length) {
            length = pixel;
            far = 1;
        }
    }
    return length >= kMinMatch ? length : 0;
}

// Greedy parsing of the bytes from `at` into symbols, counted, until the
// block is full or the bytes end. A literal is 0 to 255; a match is 256 +
// its length - 3, plus 256 where it is a pixel back. Where four bytes can
// be read at both distances, a byte whose next four match neither is a
// literal by two 32-bit comparisons (32-bit on the 32-bit build too), which
// is most bytes of noise-like rows.
std::size_t ParseBlock(const Rows& rows, std::size_t& at, std::uint16_t* symbols, Histogram& histogram)
{
    const LengthTable& lengthTable = Lengths();
    const std::uint8_t* const data = rows.data;
    const std::size_t pixelBytes = rows.pixelBytes;
    const std::size_t fastFrom = pixelBytes > rows.reach ? pixelBytes - rows.reach : 0;
    const std::size_t fastEnd = rows.count >= 4 ? rows.count - 3 : 0;  // four bytes readable before it
    std::size_t made = 0;
    std::size_t i = at;
    while (i < rows.count && made < RowDeflater::kBlockSymbols) {
        if (i >= fastFrom && i < fastEnd) {
            const std::uint32_t now = Load32(data + i);
            const std::uint32_t nearDiffers = now ^ Load32(data + i - 1);
            const std::uint32_t farDiffers = now ^ Load32(data + i - pixelBytes);
            if (nearDiffers != 0 && farDiffers != 0) {
                symbols[made++] = data[i];
                ++histogram.literalLengths[data[i]];
                ++i;
                continue;
            }
        }
        unsigned far = 0;
        const unsigned length = LongestMatch(rows, i, far);
        if (length > 0) {
            symbols[made++] = static_cast<std::uint16_t>(256 + (length - 3) + (far << 8));
            ++histogram.literalLengths[lengthTable.symbol[length]];
            ++histogram.distances[rows.distances[far].symbol];
            i += length;
        } else {
            symbols[made++] = data[i];
            ++histogram.literalLengths[data[i]];
            ++i;
        }
    }
    at = i;
    return made;
}

}  // namespace

std::size_t RowDeflateBound(std::size_t count)
{
    // No block passes its bytes stored, a head of under 6 bytes for each
    // 65535 bytes or part of them; every block but the last covers at least
    // kBlockSymbols bytes. Then the closing empty stored block and the last
    // bits' byte.
    const std::size_t blocks = count / RowDeflater::kBlockSymbols + 1;
    const std::size_t storedParts = count / kMaxStoredBytes + 1 + blocks;
    return count + 6 * storedParts + 6 + 1 + kWriterSlack;
}

bool RowDeflater::Deflate(const std::uint8_t* data, std::size_t count, std::size_t history, std::size_t pixelBytes,
                          bool last, std::vector<std::uint8_t>& out, std::string& error)
{
    if (pixelBytes < 1 || pixelBytes > kMaxPixelBytes) {
        error = "the row coder takes pixels of 1 to 8 bytes";
        return false;
    }
    m_symbols.resize(kBlockSymbols);
    std::uint16_t* const symbols = m_symbols.data();
    const std::size_t start = out.size();
    out.resize(start + RowDeflateBound(count));
    const std::uint8_t* const limit = out.data() + out.size();
    BitWriter bits(out.data() + start);

    const Rows rows{data, count, std::min(history, pixelBytes), pixelBytes,
                    {DistanceCodeOf(1), DistanceCodeOf(pixelBytes)}};
    Histogram histogram;
    BlockCode block;
    std::size_t at = 0;
    while (at < count) {
        const std::size_t begin = at;
        std::memset(&histogram, 0, sizeof histogram);
        const std::size_t made = ParseBlock(rows, at, symbols, histogram);
        const bool final = last && at == count;
        MakeBlockCode(histogram, block);
        const std::uint64_t stored = StoredBits(at - begin);
        const std::uint64_t chosen = std::min(block.bits, stored);
        // The bound makes this impossible; it is checked all the same, for
        // the stream is never to be written past its room.
        if (bits.End() + chosen / 8 + 1 + kWriterSlack > limit) {
            out.resize(start);
            error = "the row coder ran out of room";
            return false;
        }
        if (block.bits <= stored) {
            PutBlockHead(block, final, bits);
            PutBlockSymbols(block, symbols, made, rows.distances, bits);
        } else {
            PutStored(data + begin, at - begin, final, bits);
        }
    }
    if (count == 0 || !last) {
        // An empty stored block: the stream's end where there were no bytes
        // at all, or else a sync flush that leaves the next piece on a byte
        // boundary with nothing pending.
        PutStored(data, 0, last, bits);
    }
    bits.AlignToByte();
    out.resize(static_cast<std::size_t>(bits.End() - out.data()));
    return true;
}
