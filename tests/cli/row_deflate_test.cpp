// The row coder (imaging/row_deflate.h) against zlib's inflater: every kind
// of input, coded whole or cut into pieces anywhere, inflates back to itself,
// within the coder's bound; it finds the matches a pixel back that zlib's
// run-length matching cannot; and through the banded stream it gives the
// same rows as zlib's own coding of them, in the same bytes on any number
// of threads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/banded_deflate.h"
#include "imaging/row_deflate.h"

namespace {

// A raw deflate stream inflated, or an empty vector with the failure noted.
std::vector<std::uint8_t> InflatedRaw(const std::vector<std::uint8_t>& stream, std::size_t expected)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<std::uint8_t> out(expected + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg != nullptr ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// A small generator, the same on every build.
class Noise {
   public:
    explicit Noise(std::uint32_t seed) : m_state(seed) {}
    std::uint8_t Next()
    {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(m_state >> 16);
    }

   private:
    std::uint32_t m_state;
};

struct Input {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::size_t pixelBytes;
};

std::vector<Input> Inputs()
{
    std::vector<Input> inputs;
    inputs.push_back({"empty", {}, 4});
    inputs.push_back({"one byte", {0x5A}, 4});
    inputs.push_back({"a run of zeros", std::vector<std::uint8_t>(100000, 0), 3});
    {
        Noise noise(7);
        Input input{"noise, stored where that is smaller", {}, 4};
        for (int i = 0; i < 200000; ++i) {
            input.bytes.push_back(noise.Next());
        }
        inputs.push_back(input);
    }
    // Small differences with now and then a run: filtered alpha.
    for (const std::size_t bytes : {RowDeflater::kBlockSymbols - 1, RowDeflater::kBlockSymbols,
                                    RowDeflater::kBlockSymbols + 1, 3 * RowDeflater::kBlockSymbols + 17}) {
        Noise noise(static_cast<std::uint32_t>(bytes));
        Input input{"small differences, " + std::to_string(bytes) + " bytes", {}, 2};
        while (input.bytes.size() < bytes) {
            const std::uint8_t r = noise.Next();
            const std::size_t run = r < 8 ? r * 9u : 1u;
            for (std::size_t i = 0; i < run && input.bytes.size() < bytes; ++i) {
                input.bytes.push_back(run > 1 ? 0 : static_cast<std::uint8_t>(r % 5 + (r & 0x80)));
            }
        }
        inputs.push_back(input);
    }
    // Every pixel size: pixels that repeat (a gradient's constant
    // differences), now and then a noisy one, and a run now and then.
    for (std::size_t pixelBytes = 1; pixelBytes <= RowDeflater::kMaxPixelBytes; ++pixelBytes) {
        Noise noise(static_cast<std::uint32_t>(pixelBytes * 31));
        Input input{"pixels of " + std::to_string(pixelBytes) + " bytes", {}, pixelBytes};
        std::vector<std::uint8_t> pixel(pixelBytes);
        for (int p = 0; p < 30000; ++p) {
            if (p % 97 == 0) {
                for (std::uint8_t& byte : pixel) {
                    byte = noise.Next();
                }
            }
            for (std::size_t b = 0; b < pixelBytes; ++b) {
                input.bytes.push_back(p % 13 == 5 ? noise.Next() : p % 211 < 6 ? 0 : pixel[b]);
            }
        }
        inputs.push_back(input);
    }
    // Symbol counts as skewed as Fibonacci's numbers in one block, whose
    // Huffman code is 20 bits deep and must be cut to 15: the most frequent
    // symbols first, laid on every other byte and then between them, so
    // that no two neighbours are equal and nothing matches.
    {
        Input input{"counts skewed past 15-bit codes", {}, 1};
        std::vector<std::uint8_t> symbols;
        std::uint32_t a = 1;
        std::uint32_t b = 1;
        for (std::uint8_t symbol = 0; symbol < 21; ++symbol) {
            symbols.insert(symbols.begin(), a, static_cast<std::uint8_t>(symbol * 10));
            const std::uint32_t next = a + b;
            a = b;
            b = next;
        }
        input.bytes.resize(symbols.size());
        std::size_t at = 0;
        for (const std::uint8_t symbol : symbols) {
            input.bytes[at] = symbol;
            at += 2;
            if (at >= input.bytes.size()) {
                at = 1;
            }
        }
        inputs.push_back(input);
    }
    // Matches of every length up to the longest and past it.
    {
        Noise noise(3);
        Input input{"runs of every length", {}, 6};
        for (std::size_t run = 1; run <= 600; run += 1 + run / 40) {
            input.bytes.push_back(noise.Next());
            input.bytes.insert(input.bytes.end(), run, input.bytes.back());
        }
        inputs.push_back(input);
    }
    return inputs;
}

// The input coded in pieces cut at `cuts` (each piece with what is before
// it as its history), laid end to end.
std::vector<std::uint8_t> Coded(const Input& input, std::vector<std::size_t> cuts)
{
    cuts.push_back(input.bytes.size());
    RowDeflater coder;
    std::vector<std::uint8_t> stream;
    std::size_t begin = 0;
    for (const std::size_t end : cuts) {
        std::vector<std::uint8_t> piece;
        std::string error;
        EXPECT_TRUE(coder.Deflate(input.bytes.data() + begin, end - begin, begin, input.pixelBytes,
                                  end == input.bytes.size(), piece, error))
            << error;
        EXPECT_LE(piece.size(), RowDeflateBound(end - begin));
        stream.insert(stream.end(), piece.begin(), piece.end());
        begin = end;
    }
    return stream;
}

TEST(RowDeflate, EveryInputWholeOrInPiecesInflatesBackThroughZlib)
{
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const std::size_t size = input.bytes.size();
        std::vector<std::vector<std::size_t>> cutsToTry = {{}};
        if (size > 2) {
            // Pieces of one byte at the start and the end, one cut inside
            // the first pixel, and cuts at the block limit's multiples.
            cutsToTry.push_back({1, size / 2, size - 1});
            cutsToTry.push_back({input.pixelBytes / 2 + 1});
            std::vector<std::size_t> blocks;
            for (std::size_t at = RowDeflater::kBlockSymbols; at < size; at += RowDeflater::kBlockSymbols) {
                blocks.push_back(at);
            }
            cutsToTry.push_back(blocks);
        }
        for (const auto& cuts : cutsToTry) {
            SCOPED_TRACE(std::to_string(cuts.size()) + " cuts");
            const std::vector<std::uint8_t> stream = Coded(input, cuts);
            EXPECT_TRUE(InflatedRaw(stream, size) == input.bytes);
        }
    }
}

TEST(RowDeflate, RunsAndRepeatedPixelsCostLittleAndNoiseNoMoreThanStored)
{
    const std::vector<Input> inputs = Inputs();
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::vector<std::uint8_t> stream = Coded(input, {});
        if (input.name == "a run of zeros") {
            EXPECT_LT(stream.size(), 200u);
        } else if (input.name.rfind("noise", 0) == 0) {
            // Stored blocks: five bytes of head a block.
            EXPECT_LE(stream.size(), input.bytes.size() + 5 * (input.bytes.size() / RowDeflater::kBlockSymbols + 1));
        }
    }
    // Pixels that repeat 6 bytes back, their differences noise from byte to
    // byte: zlib's run-length matching finds nothing in them, the row coder
    // nearly all.
    Noise noise(11);
    std::vector<std::uint8_t> pixel(6);
    Input repeated{"", {}, 6};
    for (int p = 0; p < 40000; ++p) {
        if (p % 50 == 0) {
            for (std::uint8_t& byte : pixel) {
                byte = noise.Next();
            }
        }
        repeated.bytes.insert(repeated.bytes.end(), pixel.begin(), pixel.end());
    }
    const std::vector<std::uint8_t> ours = Coded(repeated, {});
    uLongf zlibSize = compressBound(static_cast<uLong>(repeated.bytes.size()));
    std::vector<std::uint8_t> theirs(zlibSize);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE), Z_OK);
    z.next_in = repeated.bytes.data();
    z.avail_in = static_cast<uInt>(repeated.bytes.size());
    z.next_out = theirs.data();
    z.avail_out = static_cast<uInt>(theirs.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    zlibSize = z.total_out;
    deflateEnd(&z);
    EXPECT_LT(ours.size() * 10, static_cast<std::size_t>(zlibSize));
}

TEST(RowDeflate, PixelSizesOutOfRangeAreRefused)
{
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    for (const std::size_t pixelBytes : {std::size_t{0}, RowDeflater::kMaxPixelBytes + 1}) {
        RowDeflater coder;
        std::vector<std::uint8_t> out;
        std::string error;
        EXPECT_FALSE(coder.Deflate(bytes, sizeof bytes, 0, pixelBytes, true, out, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.empty());
    }
}

// The banded stream through the row coder: one zlib stream of the same rows
// as zlib's own coding gives, the same bytes on any number of threads.
TEST(RowDeflate, BandedStreamInflatesToZlibsRowsOnAnyThreadCount)
{
    Input input;
    for (const Input& each : Inputs()) {
        if (each.name == "pixels of 4 bytes") {
            input = each;
        }
    }
    ASSERT_EQ(input.pixelBytes, 4u);
    const DataSource source = [&](std::uint64_t begin, std::uint64_t end, std::uint8_t* out, int) {
        std::memcpy(out, input.bytes.data() + begin, static_cast<std::size_t>(end - begin));
    };
    const auto streamOf = [&](const DeflateSettings& settings, int threads) {
        std::vector<std::vector<std::uint8_t>> pieces;
        std::string error;
        EXPECT_TRUE(DeflateInBands(input.bytes.size(), source, settings, threads, pieces, error)) << error;
        std::vector<std::uint8_t> stream;
        for (const auto& piece : pieces) {
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
        return stream;
    };
    const auto inflated = [&](const std::vector<std::uint8_t>& stream) {
        std::vector<std::uint8_t> out(input.bytes.size());
        uLongf size = static_cast<uLongf>(out.size());
        EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
        out.resize(size);
        return out;
    };
    DeflateSettings rows;
    rows.bandBytes = 4099;  // bands that end inside a pixel
    rows.rowPixelBytes = 4;
    DeflateSettings zlib;
    zlib.bandBytes = rows.bandBytes;
    const std::vector<std::uint8_t> byZlib = streamOf(zlib, 1);
    const std::vector<std::uint8_t> byRows = streamOf(rows, 1);
    EXPECT_TRUE(inflated(byZlib) == input.bytes);
    EXPECT_TRUE(inflated(byRows) == inflated(byZlib));
    EXPECT_LT(byRows.size(), byZlib.size());
    for (const int threads : {2, 7}) {
        EXPECT_TRUE(streamOf(rows, threads) == byRows) << threads << " threads";
    }
}

}  // namespace
