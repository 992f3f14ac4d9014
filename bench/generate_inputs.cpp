// Writes the benchmark inputs: large PSD files whose pictures mix smooth
// gradients, noise and flat areas, as photographs and artwork do, so that
// run-length data holds both long repeats and long literal runs.
//
//   orvane_bench_generate DIRECTORY [--small] [NAME...]
//
// --small writes the same set at a sixteenth of the pixels, for smoke runs;
// names write only those inputs.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the high byte first, the order in which PSD stores its numbers, so 0x0102 becomes 01 02.
// The casts drop whatever lies above 16 bits, so a caller has to pass a value that fits.
void Be16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void Be32(Bytes& out, std::uint32_t value)
{
    Be16(out, value >> 16);
    Be16(out, value & 0xFFFF);
}

// A cheap, reproducible noise source.
struct Noise {
    // A seed must not be zero: the shifts and exclusive ors below turn zero into zero, and the
    // noise would be constant.
    std::uint64_t state;
    std::uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state);
    }
};

// Sample of channel c at (x, y), 0..65535: 256-pixel tiles of three kinds.
struct Scene {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t Value(std::uint32_t c, std::uint32_t x, std::uint32_t y, Noise& noise) const
    {
        // Remainders 0 and 1 give gradients, 2 and 3 noise, 4 a flat tile. At (600, 300) in
        // channel 0 this is (2 + 3 + 0) % 5 = 0, a gradient. Adding c shifts the kinds, so one
        // place differs in kind from channel to channel.
        const std::uint32_t tile = (x / 256 + 3 * (y / 256) + c) % 5;
        if (tile < 2) {  // gradients, mostly along the rows
            return (x * 65535u / width + y * 9000u / height + c * 20000u) % 65536u;
        }
        if (tile < 4) {  // sensor-like noise around a slow gradient
            // The base stays below 60000 and the noise below 5000, so the sum is at most 64998 and
            // fits 16 bits without a modulo.
            const std::uint32_t base = (y * 60000u / height + c * 5000u) % 60000u;
            return base + (noise.Next() % 5000u);
        }
        // Depends on the tile numbers and the channel alone, so it is constant across a tile. The
        // fifth tile of the top row in channel 0 gives 4 * 7919 = 31676, which an 8-bit file
        // stores as 123.
        return ((x / 256) * 7919u + (y / 256) * 104729u + c * 31u) % 65536u;  // flat areas
    }
};

// PackBits: repeats for three or more equal bytes, literals otherwise.
void PackBits(const std::uint8_t* row, std::size_t length, Bytes& out)
{
    std::size_t i = 0;
    while (i < length) {
        std::size_t run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i]) {
            ++run;
        }
        if (run >= 3) {
            // A repeat's header is one minus its length as a signed byte: a run of 3 gives 254,
            // that is -2, and 128 gives 129. With literal headers at 127 or less, the header 128,
            // which PackBits reserves as a no-op, does not arise.
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        const std::size_t start = i;
        // A literal stops at 128 bytes or just before three equal ones; a mere pair stays inside
        // it. AA AA 07 07 07 becomes 01 AA AA, then FE 07. The first pass always advances, because
        // a run of three was ruled out above, so the header below cannot underflow.
        while (i < length && i - start < 128 &&
               !(i + 2 < length && row[i] == row[i + 1] && row[i] == row[i + 2])) {
            ++i;
        }
        out.push_back(static_cast<std::uint8_t>(i - start - 1));
        out.insert(out.end(), row + start, row + i);
    }
}

struct Input {
    const char* name;
    std::uint16_t channels;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t depth;
    std::uint16_t mode;
    bool runLength;
    std::uint64_t layerBytes;
};

bool Write(std::FILE* file, const Bytes& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Writes the sections in file order. Layer bytes and raw rows are streamed, while run-length rows
// are collected first. After a failed write the remaining steps are skipped, the file is still
// closed, and what was written stays on disk.
bool WriteInput(const std::string& directory, const Input& input)
{
    const std::string path = directory + "/" + input.name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    Bytes head = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Be16(head, input.channels);
    // Height comes before width in the header, the reverse of their order in Input.
    Be32(head, input.height);
    Be32(head, input.width);
    Be16(head, input.depth);
    Be16(head, input.mode);
    if (input.mode == 2) {  // a colour table: a warm ramp
        Be32(head, 768);
        for (std::uint32_t component = 0; component < 3; ++component) {
            for (std::uint32_t i = 0; i < 256; ++i) {
                // The table is planar: 256 values of one component, then the next. The last
                // entries are 255, 170 + 20 = 190 and 85 + 40 = 125, so nothing overflows a byte.
                head.push_back(static_cast<std::uint8_t>((i * (3 - component)) / 3 + component * 20));
            }
        }
    } else {
        Be32(head, 0);
    }
    // Resources: 72 pixels per inch, and for indexed images the colour count.
    Bytes resources = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0};
    Be32(resources, 16);
    // Each axis takes eight bytes, hence the 16 above: the resolution as 16.16 fixed point (72,
    // then a zero fraction) and two unit fields.
    for (int axis = 0; axis < 2; ++axis) {
        Be16(resources, 72);
        Be16(resources, 0);
        Be16(resources, 1);
        Be16(resources, 1);
    }
    if (input.mode == 2) {
        const std::uint8_t count[] = {'8', 'B', 'I', 'M', 0x04, 0x16, 0, 0, 0, 0, 0, 2, 1, 0};
        resources.insert(resources.end(), std::begin(count), std::end(count));
    }
    // The section's length precedes it, which is why the resources are assembled in a buffer of
    // their own.
    Be32(head, static_cast<std::uint32_t>(resources.size()));
    head.insert(head.end(), resources.begin(), resources.end());
    Be32(head, static_cast<std::uint32_t>(input.layerBytes));
    bool ok = Write(file, head);

    // The layer section's bytes are never interpreted: any content will do.
    Bytes block(1 << 20);
    Noise noise{0x9E3779B97F4A7C15ull};
    for (auto& byte : block) {
        byte = static_cast<std::uint8_t>(noise.Next());
    }
    // One 1 MiB block is written repeatedly, so a section of 1 GiB needs little memory; the last
    // step may be shorter.
    for (std::uint64_t left = input.layerBytes; ok && left > 0;) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        ok = std::fwrite(block.data(), 1, step, file) == step;
        left -= step;
    }

    const Scene scene{input.width, input.height};
    const std::size_t sampleBytes = input.depth / 8;
    const std::size_t rowBytes = input.width * sampleBytes;
    Bytes method;
    Be16(method, input.runLength ? 1 : 0);
    ok = ok && Write(file, method);
    std::vector<Bytes> encodedRows;
    Bytes counts;
    Bytes row(rowBytes);
    Bytes data;
    for (std::uint32_t c = 0; ok && c < input.channels; ++c) {
        // A fixed seed per channel keeps the files identical from run to run while giving the
        // channels different noise. The state carries on from row to row.
        Noise rowNoise{0x2545F4914F6CDD1Dull + c};
        for (std::uint32_t y = 0; ok && y < input.height; ++y) {
            for (std::uint32_t x = 0; x < input.width; ++x) {
                const std::uint32_t value = scene.Value(c, x, y, rowNoise);
                if (sampleBytes == 2) {
                    row[2 * x] = static_cast<std::uint8_t>(value >> 8);
                    row[2 * x + 1] = static_cast<std::uint8_t>(value);
                } else {
                    // An 8-bit sample is the high byte of the 16-bit value, so both depths show
                    // the same scene.
                    row[x] = static_cast<std::uint8_t>(value >> 8);
                }
            }
            if (input.runLength) {
                const std::size_t before = data.size();
                PackBits(row.data(), row.size(), data);
                // The count field has two bytes. The widest row, 8192 samples of 8 bits, grows to
                // at most 8192 + 64 header bytes, which fits; much wider rows would not.
                Be16(counts, static_cast<std::uint32_t>(data.size() - before));
            } else {
                ok = Write(file, row);
            }
        }
    }
    if (input.runLength) {
        // The counts of all rows in all channels precede the first encoded row, so the encoded
        // data waits in memory until they are known.
        ok = ok && Write(file, counts) && Write(file, data);
    }
    // fclose comes first in the expression so that it runs even after a failure. It also flushes,
    // so a full disk may show only here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "orvane_bench_generate: cannot write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane_bench_generate DIRECTORY [--small] [NAME...]\n");
        return 2;
    }
    const std::string directory = argv[1];
    const bool small = argc > 2 && std::strcmp(argv[2], "--small") == 0;
    const std::uint32_t scale = small ? 4 : 1;
    // Names after the options: only those inputs are written.
    const std::vector<std::string> only(argv + (small ? 3 : 2), argv + argc);
    const std::uint64_t layerBytes = (scale == 1 ? 1024ull : 16ull) << 20;
    const Input inputs[] = {
        {"rgb8_rle_8192x6144.psd", 3, 8192 / scale, 6144 / scale, 8, 3, true, 0},
        {"rgb8_raw_8192x6144.psd", 3, 8192 / scale, 6144 / scale, 8, 3, false, 0},
        // A fourth channel the file says nothing of: transparency, exported as RGBA.
        {"rgba8_rle_8192x6144.psd", 4, 8192 / scale, 6144 / scale, 8, 3, true, 0},
        {"grey16_raw_4096x4096.psd", 1, 4096 / scale, 4096 / scale, 16, 1, false, 0},
        // The first input's picture at 16 bits (its samples' high bytes are
        // the 8-bit file's), exported as 16-bit PNG.
        {"rgb16_rle_8192x6144.psd", 3, 8192 / scale, 6144 / scale, 16, 3, true, 0},
        {"cmyk8_rle_4096x4096.psd", 4, 4096 / scale, 4096 / scale, 8, 4, true, 0},
        {"lab8_rle_4096x4096.psd", 3, 4096 / scale, 4096 / scale, 8, 9, true, 0},
        {"indexed8_rle_8192x6144.psd", 1, 8192 / scale, 6144 / scale, 8, 2, true, 0},
        {"rgb8_rle_2048x1536_layers_1g.psd", 3, 2048 / scale, 1536 / scale, 8, 3, true, layerBytes},
    };
    for (const Input& input : inputs) {
        if (!only.empty() && std::find(only.begin(), only.end(), input.name) == only.end()) {
            continue;
        }
        if (!WriteInput(directory, input)) {
            return 1;
        }
    }
    return 0;
}
