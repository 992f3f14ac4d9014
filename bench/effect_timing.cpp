// orvane_bench_effect_timing [ROUNDS] [THREADS]: what a drop shadow costs.
// Two documents built in memory, each a 4096 x 4096 opaque backdrop under a
// 4096 x 4096 layer whose transparency is a disc with a soft edge, saved
// without a real composite so that the loader composes the layers: one
// plain, one whose layer has a drop shadow of size 250 (the largest
// Photoshop allows) at distance 40. Each round loads both, interleaved;
// prints every round's seconds, the medians and their ratio (the shadow's
// cost is to stay within twice the plain composition's time).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "psd/colour_modes.h"
#include "psd/psd_image_loader.h"
#include "tests/support/effects_blocks.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"

using namespace psdtest;

namespace {

constexpr int kSize = 4096;

Bytes Document(bool shadow)
{
    PsdHeader header = Header(kRgb, 3, 8);
    header.width = kSize;
    header.height = kSize;
    std::vector<Layer> layers{PixelLayer(0, 0, kSize, kSize, ColourPlanes(3, kSize, kSize, 8, 1))};
    const Bytes disc = PlaneOf(kSize, kSize, 8, [](int x, int y) {
        const int dx = x - kSize / 2;
        const int dy = y - kSize / 2;
        const long long distance = static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
        const long long inner = 1400LL * 1400LL;
        const long long outer = 1500LL * 1500LL;
        return distance <= inner   ? 255
               : distance >= outer ? 0
                                   : static_cast<int>(255 * (outer - distance) / (outer - inner));
    });
    Layer layer = PixelLayer(0, 0, kSize, kSize, ColourPlanes(3, kSize, kSize, 8, 2), disc);
    if (shadow) {
        ShadowSettings dropShadow;
        dropShadow.mode = "Mltp";
        dropShadow.opacityPercent = 75.0;
        dropShadow.angle = 120.0;
        dropShadow.distance = 40.0;
        dropShadow.spreadUnit = "#Pxl";
        dropShadow.size = 250.0;
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("DrSh", "DrSh", DropShadow(dropShadow));
        layer.blocks = {{"lfx2", EffectsBlock(effects)}};
    }
    layers.push_back(layer);
    return WithoutRealComposite({"effect timing", header, layers});
}

double LoadSeconds(const Bytes& file, int threads, bool& composed)
{
    CPsdImageLoader loader;
    if (threads > 0) {
        loader.SetThreadCount(threads);
    }
    const auto start = std::chrono::steady_clock::now();
    loader.LoadMemory(file.data(), file.size());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    composed = loader.PictureFromLayers();
    return took.count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    const Bytes plain = Document(false);
    const Bytes shadowed = Document(true);
    std::vector<double> plainTimes;
    std::vector<double> shadowTimes;
    for (int round = 0; round < rounds; ++round) {
        bool plainComposed = false;
        bool shadowComposed = false;
        plainTimes.push_back(LoadSeconds(plain, threads, plainComposed));
        shadowTimes.push_back(LoadSeconds(shadowed, threads, shadowComposed));
        std::printf("round %d: plain %.3f s, drop shadow %.3f s%s\n", round, plainTimes.back(),
                    shadowTimes.back(), plainComposed && shadowComposed ? "" : " (not composed!)");
    }
    const double a = Median(plainTimes);
    const double b = Median(shadowTimes);
    std::printf("median: plain %.3f s, drop shadow %.3f s, ratio %.2f\n", a, b, b / a);
    return 0;
}
