// Google Benchmark measurements of the loader: LoadFile end to end on the
// generated inputs, and its stages alone (the stream, PackBits decoding,
// the target bitmap, the pixel walk per colour mode).
//
// The inputs are read from the directory in ORVANE_BENCH_INPUTS (written by
// orvane_bench_generate); without it only the stage benchmarks on buffers
// made here run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/walk_scene.h"
#include "psd/decode/packbits.h"
#include "psd/psd_image_loader.h"
#include "psd/sections/psd_stream.h"

namespace {

// An unset variable and one set to nothing both come back as an empty string, which RegisterAll
// takes to mean that there are no inputs.
std::string InputDirectory()
{
    const char* directory = std::getenv("ORVANE_BENCH_INPUTS");
    return directory != nullptr ? directory : "";
}

// Reads the whole file in binary; one that cannot be opened gives an empty vector, since the
// iterator over a failed stream is at its end from the start.
std::vector<BYTE> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The four bytes at the pointer as a number, highest byte first, the order PSD uses: 00 00 01 02
// gives 258. The bytes are widened to unsigned 32 bits before the shifts, so a first byte of 128
// or more does not reach the sign bit of an int.
std::uint32_t Be32(const BYTE* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

void PerPixel(benchmark::State& state, std::int64_t pixels)
{
    // The library multiplies the value by the iterations and divides by the time, then inverts it.
    // The factor 1e-9 turns pixels per second into nanoseconds per pixel: 50 million pixels in 0.1
    // s an iteration give 0.05 / 0.1 = 0.5, inverted 2 ns.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(pixels) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void LoadFileEndToEnd(benchmark::State& state, const std::string& path)
{
    std::int64_t pixels = 0;
    for (auto _ : state) {
        // A fresh loader each time, so no load starts with what an earlier one left; making and
        // destroying it falls inside the measured time.
        CPsdImageLoader loader;
        const int status = loader.LoadFile(path.c_str());
        // A load that stops early would otherwise count as a very fast one. The library allows the
        // loop to be left before its end only after SkipWithError.
        if (status != PSD_OK || !loader.DrewBitmap()) {
            state.SkipWithError("the input did not load and draw");
            return;
        }
        pixels = std::int64_t{loader.m_header.width} * loader.m_header.height;
    }
    // The rate is over the file's stored bytes, not the decoded pixels, so a compressed input is
    // compared with others by ns_per_pixel instead.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    PerPixel(state, pixels);
}

// The layer section alone: a file whose layer section is about 1 GB and whose
// picture is small; the bytes counted are the layer section's, so the rate is
// a lower bound of the speed at which it is consumed.
void LayerSection(benchmark::State& state, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The 26-byte file header and the 4-byte length of the colour mode data after it.
    BYTE head[30];
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // Steps over the colour mode data, then over the image resources, to the layer section's own
    // length. With no colour data and 100 bytes of resources the offset is 30, then 30 + 4 + 100 =
    // 134.
    std::uint64_t offset = 26 + 4 + Be32(head + 26);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(head), 4);
    offset += 4 + Be32(head);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(head), 4);
    const std::int64_t layerBytes = Be32(head);
    for (auto _ : state) {
        CPsdImageLoader loader;
        benchmark::DoNotOptimize(loader.LoadFile(path.c_str()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * layerBytes);
}

void StreamRead(benchmark::State& state, const std::string& path)
{
    std::vector<BYTE> chunk(1 << 20);
    std::int64_t total = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        CPsdStream stream(file);
        // Set back for each pass, so that after the loop it holds one pass's bytes, which are then
        // multiplied by the iterations.
        total = 0;
        while (true) {
            const std::size_t got = stream.ReadBytes(chunk.data(), chunk.size());
            total += static_cast<std::int64_t>(got);
            // A short read marks the end. A file of exactly 2 MiB takes a third call, which gets
            // nothing.
            if (got < chunk.size()) {
                break;
            }
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * total);
}

// PackBits decoding of a run-length input's image data, from memory into a
// planar buffer that already exists.
void PackBitsDecode(benchmark::State& state, const std::string& path)
{
    std::vector<BYTE> file = ReadFile(path);
    // Fixed places in the PSD header: channels at 12 (two bytes), height at 14, width at 18.
    const std::uint32_t height = Be32(&file[14]);
    const std::uint32_t width = Be32(&file[18]);
    const std::uint32_t channels = std::uint32_t{file[12]} << 8 | file[13];
    std::size_t offset = 26;
    // Colour mode data, image resources and layers each start with a 4-byte length that does not
    // count itself.
    for (int section = 0; section < 3; ++section) {
        offset += 4 + Be32(&file[offset]);
    }
    offset += 2 + 2 * std::size_t{channels} * height;  // the method and the row byte counts
    // One byte a sample, so this is also the pixel count that PerPixel gets below.
    const std::uint64_t channelBytes = std::uint64_t{width} * height;
    // Filled before the loop, so the cost of first touching its memory stays out of the decoding
    // time.
    std::vector<BYTE> planar(channelBytes * channels, 0);
    for (auto _ : state) {
        // Opened anew each time so that decoding starts at the first packed byte again; the bytes
        // themselves stay owned by the vector, which must outlive the stream.
        std::FILE* memory = fmemopen(file.data() + offset, file.size() - offset, "rb");
        CPsdStream stream(memory);
        benchmark::DoNotOptimize(
            DecodePackBits(stream, planar.data(), planar.size(), channels, channelBytes));
        std::fclose(memory);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(planar.size()));
    PerPixel(state, static_cast<std::int64_t>(channelBytes));
}

// The white target bitmap of an 8192 x 6144 image: allocation and fill.
void TargetBitmap(benchmark::State& state)
{
    constexpr int kWidth = 8192;
    constexpr int kHeight = 6144;
    for (auto _ : state) {
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateBenchSection(screen, kWidth, kHeight);
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        const RECT whole = {0, 0, kWidth, kHeight};
        FillRect(memory, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one goes back first; otherwise each iteration would leak a bitmap.
        SelectObject(memory, previous);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        DeleteObject(bitmap);
    }
    // Three bytes a pixel; a row of 8192 * 3 = 24576 bytes is a multiple of four and needs no
    // padding.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * 3 * kHeight);
    PerPixel(state, std::int64_t{kWidth} * kHeight);
}

// The viewer's paint: one StretchBlt of an 8192 x 6144 picture of noise
// into the 338 x 253 that the frame gives it, in each stretch mode.
void StretchIntoFrame(benchmark::State& state, int mode)
{
    constexpr int kWidth = 8192;
    constexpr int kHeight = 6144;
    HDC screen = GetDC(nullptr);
    HBITMAP source = CreateBenchSection(screen, kWidth, kHeight);
    // Taller than the stretched picture: only the upper 253 of its 293 rows are painted.
    HBITMAP target = CreateBenchSection(screen, 338, 293);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HGDIOBJ fromPrevious = SelectObject(from, source);
    HGDIOBJ toPrevious = SelectObject(to, target);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A linear congruential generator with a fixed seed, so every run and mode stretches
            // the same noise. The shift drops the lowest bits, which repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            SetPixel(from, x, y, seed >> 8 & 0xFFFFFF);
        }
    }
    SetStretchBltMode(to, mode);
    // GDI asks for the brush origin to be set after HALFTONE is chosen, or its brushes may be
    // misaligned.
    SetBrushOrgEx(to, 0, 0, nullptr);
    for (auto _ : state) {
        StretchBlt(to, 0, 0, 338, 253, from, 0, 0, kWidth, kHeight, SRCCOPY);
        benchmark::DoNotOptimize(GetPixel(to, 100, 100));
    }
    SelectObject(from, fromPrevious);
    SelectObject(to, toPrevious);
    DeleteDC(from);
    DeleteDC(to);
    DeleteObject(source);
    DeleteObject(target);
    ReleaseDC(nullptr, screen);
    // Counts the source's bytes, not those of the small target.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * 3 * kHeight);
}

// The pixel walk of one colour mode on a 4096 x 4096 scene, into a bitmap
// that already exists.
void DrawMode(benchmark::State& state, const WalkMode& mode)
{
    // Built once outside the loop, so only the walk is timed.
    const CWalkScene scene(mode, 4096);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.Draw());
    }
    PerPixel(state, scene.Pixels());
}

// Registers the benchmarks that need no files first, then those for each .psd input, chosen by
// parts of its name. Renaming a generated input can therefore change what is measured on it.
void RegisterAll()
{
    for (const WalkMode& mode : kWalkModes) {
        benchmark::RegisterBenchmark((std::string("DrawSamples/") + mode.name).c_str(), DrawMode, mode)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("CreateTargetBitmap/8192x6144", TargetBitmap)->Unit(benchmark::kMillisecond);
    for (const auto& [name, mode] :
         {std::pair{"BLACKONWHITE", BLACKONWHITE}, std::pair{"COLORONCOLOR", COLORONCOLOR},
          std::pair{"HALFTONE", HALFTONE}}) {
        benchmark::RegisterBenchmark((std::string("StretchIntoFrame/8192x6144/") + name).c_str(),
                                     StretchIntoFrame, mode)
            ->Unit(benchmark::kMillisecond);
    }
    const std::string directory = InputDirectory();
    if (directory.empty() || !std::filesystem::is_directory(directory)) {
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".psd") {
            names.push_back(entry.path().filename().string());
        }
    }
    // A directory is listed in no particular order; sorting keeps the output comparable between
    // runs.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name;
        if (name.find("layers") != std::string::npos) {
            benchmark::RegisterBenchmark(("LayerSection/" + name).c_str(), LayerSection, path)
                ->Unit(benchmark::kMillisecond);
            // Such a file gets no LoadFile entry, and no PackBits or StreamRead one even if its
            // name also matches those.
            continue;
        }
        benchmark::RegisterBenchmark(("LoadFile/" + name).c_str(), LoadFileEndToEnd, path)
            ->Unit(benchmark::kMillisecond);
        if (name.find("_rle_") != std::string::npos) {
            benchmark::RegisterBenchmark(("PackBits/" + name).c_str(), PackBitsDecode, path)
                ->Unit(benchmark::kMillisecond);
        }
        if (name.find("_raw_") != std::string::npos) {
            benchmark::RegisterBenchmark(("StreamRead/" + name).c_str(), StreamRead, path)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the run, which applies the command line's filter to what is registered by
    // then.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
