// orvane_bench_layer_work DIR: writes the layered documents whose
// composition costs the most for the bytes they take (each without a real
// composite, so that the loader composes its layers), for timing with
// orvane-cli: layer records without channels over the whole canvas, in
// normal mode and in hue at half opacity; the same on a canvas 32767 rows
// high; many layers, clipping pairs and groups whose rectangles are empty;
// a ZIP channel whose rows lie far above the canvas; and, as the cases that
// must keep their speed, ten full-size layers, run-length and ZIP (some
// with masks reaching above the canvas).
//
// orvane_bench_layer_work --time THREADS FILE...: each file's load in-process
// on THREADS threads, timed from the call to its return: seconds, the
// composition's work and bound, and the layer problem, one line a file.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "psd/colour_modes.h"
#include "psd/psd_image_loader.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"

using namespace psdtest;

namespace {

Bytes WithoutComposite(const PsdHeader& header, const std::vector<Layer>& layers)
{
    const std::size_t plane = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height) *
                              static_cast<std::size_t>(header.depth / 8);
    const Planes white(static_cast<std::size_t>(header.channels), Bytes(plane, 255));
    return PsdBuilder(header)
        .Resource(VersionInfoBlock(false))
        .LayerSection(LayerSectionBody(layers, header.depth))
        .RunLengthImage(white)
        .Build();
}

Layer Channelless(std::int32_t height, std::int32_t width, const char* mode, std::uint8_t opacity)
{
    Layer layer;
    layer.bottom = height;
    layer.right = width;
    layer.blendMode = mode;
    layer.opacity = opacity;
    return layer;
}

PsdHeader Rgb(std::int32_t width, std::int32_t height)
{
    PsdHeader header = Header(kRgb, 3, 8);
    header.width = width;
    header.height = height;
    return header;
}

void Write(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir + "/" + name + ".psd";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    std::printf("%s %zu\n", path.c_str(), bytes.size());
}

int TimeLoads(int threads, int count, char** paths)
{
    for (int i = 0; i < count; ++i) {
        CPsdImageLoader loader;
        loader.SetThreadCount(threads);
        const auto start = std::chrono::steady_clock::now();
        const int status = loader.LoadFile(paths[i]);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const char* problem = loader.LayerProblemReason();
        std::printf("%s %.3f s status %d work %llu bound %llu %s\n", paths[i], took.count(), status,
                    static_cast<unsigned long long>(loader.CompositionWork()),
                    static_cast<unsigned long long>(loader.CompositionWorkBound()),
                    problem != nullptr ? problem : (loader.PictureFromLayers() ? "composed" : "-"));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--time") == 0) {
        return TimeLoads(std::atoi(argv[2]), argc - 3, argv + 3);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    {
        std::vector<Layer> layers(1000, Channelless(1000, 1000, "norm", 255));
        Write(dir, "channelless_1000_normal_1000x1000", WithoutComposite(Rgb(1000, 1000), layers));
        layers.assign(1000, Channelless(1000, 1000, "hue ", 128));
        Write(dir, "channelless_1000_hue_half_1000x1000", WithoutComposite(Rgb(1000, 1000), layers));
    }
    {
        std::vector<Layer> layers(4000, Channelless(32767, 100, "hue ", 128));
        Write(dir, "channelless_4000_hue_half_100x32767", WithoutComposite(Rgb(100, 32767), layers));
        layers.assign(40000, Layer());
        Write(dir, "empty_40000_100x32767", WithoutComposite(Rgb(100, 32767), layers));
    }
    {
        std::vector<Layer> layers;
        for (int i = 0; i < 5000; ++i) {
            Layer clipped;
            clipped.clipped = true;
            clipped.blendMode = "hue ";
            layers.push_back(Layer());
            layers.push_back(clipped);
        }
        Write(dir, "empty_clipping_pairs_5000_1000x1000", WithoutComposite(Rgb(1000, 1000), layers));
        layers.clear();
        for (int i = 0; i < 5000; ++i) {
            layers.push_back(GroupEnd());
            layers.push_back(Folder("hue ", 128));
        }
        Write(dir, "empty_groups_5000_1000x1000", WithoutComposite(Rgb(1000, 1000), layers));
    }
    {
        // A channel 2000 wide whose rectangle starts 299900 rows above the
        // canvas (a side may be 300000): zlib inflates about a thousand
        // bytes for each stored.
        Layer layer;
        layer.top = -299900;
        layer.bottom = 100;
        layer.right = 2000;
        layer.compression = ChannelCompression::kZip;
        layer.channels.push_back({0, Bytes(static_cast<std::size_t>(2000) * 300000, 0)});
        Write(dir, "zip_far_above_canvas_2000x100", WithoutComposite(Rgb(2000, 100), {layer}));
    }
    {
        const int size = 2048;
        std::vector<Layer> layers{PixelLayer(0, 0, size, size, ColourPlanes(3, size, size, 8, 1))};
        for (int i = 0; i < 9; ++i) {
            Bytes alpha = PlaneOf(size, size, 8, [i](int x, int y) { return (x + y * 3 + i * 40) / 16; });
            layers.push_back(PixelLayer(0, 0, size, size, ColourPlanes(3, size, size, 8, i + 2), alpha));
        }
        Write(dir, "ten_layers_2048x2048", WithoutComposite(Rgb(size, size), layers));
        for (std::size_t i = 0; i < layers.size(); ++i) {
            layers[i].compression = i % 2 == 0 ? ChannelCompression::kZip : ChannelCompression::kZipPredicted;
            layers[i].hasMask = i % 3 == 1;
            layers[i].mask = Mask(-50, 100, size - 300, size + 10, 255);
            layers[i].mask.samples = PlaneOf(size + 10 - 100, size - 300 + 50, 8, [](int x, int y) { return x ^ y; });
        }
        Write(dir, "ten_zip_layers_masked_2048x2048", WithoutComposite(Rgb(size, size), layers));
    }
    return 0;
}
