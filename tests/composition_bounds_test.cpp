// Layer compositions that must end, and end soon: ZIP channels whose rows
// are asked for from below their stream's first row (a mask reaching above
// its layer, a group's mask above its layers, a layer clipped to a base
// that starts lower) or twice in a band (the layers of a pass-through group
// with a layer clipped to it), streams that fail while other threads wait on them,
// and documents whose layers would cost far more than their bytes. Every
// load runs on a thread of its own and a load that does not end in a minute
// fails the test at once (a hang check, not a measure of speed).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "psd/colour_modes.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 48;

// The load on a thread of its own; one that has not ended in a minute ends
// the test program, as a wait that nothing ends would never let it go on.
LoadedPicture LoadWithin(const Bytes& file, int threads, const std::string& what)
{
    std::packaged_task<LoadedPicture()> task([&file, threads] { return LoadPicture(file, threads); });
    std::future<LoadedPicture> done = task.get_future();
    std::thread loader(std::move(task));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: the load of \"%s\" on %d threads has not ended after a minute\n",
                     what.c_str(), threads);
        std::fflush(stderr);
        std::_Exit(1);
    }
    loader.join();
    return done.get();
}

PsdHeader Canvas(int depth, int width = kWidth, int height = kHeight)
{
    PsdHeader header = Header(kRgb, 3, depth);
    header.width = width;
    header.height = height;
    return header;
}

// An opaque layer over the whole canvas, so that what lies on it shows.
Layer Ground(int depth)
{
    return PixelLayer(0, 0, kHeight, kWidth, ColourPlanes(3, kWidth, kHeight, depth, 7));
}

// A partly transparent layer over rows [top, bottom) of the canvas.
Layer Band(int depth, int top, int bottom, int seed)
{
    const int height = bottom - top;
    const Bytes alpha = PlaneOf(kWidth, height, depth, [](int x, int y) { return 90 + x * 5 + y * 3; });
    return PixelLayer(top, 0, height, kWidth, ColourPlanes(3, kWidth, height, depth, seed), alpha);
}

LayerMask MaskOver(int depth, int top, int left, int bottom, int right)
{
    LayerMask mask = Mask(top, left, bottom, right, 60);
    mask.samples = PlaneOf(right - left, bottom - top, depth, [](int x, int y) { return 30 + x * 11 + y * 7; });
    return mask;
}

void Compress(std::vector<Layer>& layers, ChannelCompression compression)
{
    for (Layer& layer : layers) {
        layer.compression = compression;
    }
}

struct Arrangement {
    std::string name;
    // The layers above the ground, of the given depth.
    std::vector<Layer> (*layers)(int depth);
};

std::vector<Layer> MaskFromTheTop(int depth)
{
    Layer layer = Band(depth, 20, 48, 1);
    layer.hasMask = true;
    layer.mask = MaskOver(depth, 0, 0, 48, kWidth);
    return {layer};
}

std::vector<Layer> MaskOneRowAbove(int depth)
{
    Layer layer = Band(depth, 1, 48, 2);
    layer.hasMask = true;
    layer.mask = MaskOver(depth, 0, 0, 48, kWidth);
    return {layer};
}

std::vector<Layer> MaskAboveTheCanvasAndBeside(int depth)
{
    Layer layer = Band(depth, 10, 40, 3);
    layer.hasMask = true;
    layer.mask = MaskOver(depth, -6, 5, 30, kWidth + 9);
    return {layer};
}

std::vector<Layer> MaskBelowTheLayerTop(int depth)
{
    Layer layer = Band(depth, 20, 48, 4);
    layer.hasMask = true;
    layer.mask = MaskOver(depth, 30, 0, 48, kWidth);
    return {layer};
}

std::vector<Layer> GroupMaskAboveItsLayers(int depth)
{
    Layer folder = Folder("mul ", 220);
    folder.hasMask = true;
    folder.mask = MaskOver(depth, 0, 0, 48, kWidth);
    return {GroupEnd(), Band(depth, 25, 40, 5), Band(depth, 18, 30, 6), folder};
}

std::vector<Layer> ClippedAboveItsBase(int depth)
{
    Layer clipped = Band(depth, 0, 48, 8);
    clipped.clipped = true;
    clipped.blendMode = "scrn";
    Layer clippedMasked = Band(depth, 5, 30, 9);
    clippedMasked.clipped = true;
    clippedMasked.hasMask = true;
    clippedMasked.mask = MaskOver(depth, 0, 2, 44, 20);
    return {Band(depth, 22, 36, 10), clipped, clippedMasked};
}

// The group's layers are composed twice in each band (onto what lies
// below, and alone for the group's coverage), and so read twice.
std::vector<Layer> ClippedToAPassThroughGroup(int depth)
{
    Layer inside = Band(depth, 18, 30, 12);
    inside.hasMask = true;
    inside.mask = MaskOver(depth, 0, 3, 40, 30);
    inside.blendMode = "over";
    Layer folder = Folder("pass", 200);
    folder.hasMask = true;
    folder.mask = MaskOver(depth, 2, 0, 46, kWidth);
    Layer clipped = Band(depth, 0, 48, 13);
    clipped.clipped = true;
    return {GroupEnd(), Band(depth, 25, 40, 14), inside, folder, clipped};
}

// Adjustment layers (an invert) adjust what lies below them: one over the
// canvas through a mask from row 10, one clipped to a base that starts
// lower, through a mask from the canvas's top.
std::vector<Layer> AdjustmentsWithMasks(int depth)
{
    Layer invert;
    invert.blocks = {{"nvrt", Bytes()}};
    invert.opacity = 200;
    invert.hasMask = true;
    invert.mask = MaskOver(depth, 10, 4, 40, 28);
    Layer clipped = invert;
    clipped.clipped = true;
    clipped.mask = MaskOver(depth, 0, 0, 48, kWidth);
    return {invert, Band(depth, 22, 44, 15), clipped};
}

// An adjustment layer as a clipping base: its mask is read for the
// adjustment and again for the clipped layer's coverage.
std::vector<Layer> ClippedToAnAdjustment(int depth)
{
    Layer levels;
    levels.blocks = {{"nvrt", Bytes()}};
    levels.hasMask = true;
    levels.mask = MaskOver(depth, 0, 2, 36, 30);
    Layer clipped = Band(depth, 6, 48, 16);
    clipped.clipped = true;
    return {levels, clipped};
}

const Arrangement kArrangements[] = {
    {"a mask from the canvas's top over a layer from row 20", MaskFromTheTop},
    {"a mask one row above its layer", MaskOneRowAbove},
    {"a mask above the canvas and past its side", MaskAboveTheCanvasAndBeside},
    {"a mask starting below its layer's top", MaskBelowTheLayerTop},
    {"a group's mask above its layers", GroupMaskAboveItsLayers},
    {"layers clipped to a base that starts lower", ClippedAboveItsBase},
    {"a layer clipped to a pass-through group", ClippedToAPassThroughGroup},
    {"adjustment layers with masks, one clipped", AdjustmentsWithMasks},
    {"a layer clipped to an adjustment layer", ClippedToAnAdjustment},
};

Bytes Document(int depth, std::vector<Layer> above, ChannelCompression compression)
{
    Compress(above, compression);
    std::vector<Layer> layers{Ground(depth)};
    layers.insert(layers.end(), above.begin(), above.end());
    return WithoutRealComposite({"", Canvas(depth), layers});
}

TEST(LayerStreams, RowsAskedBelowAStreamsFirstRowEndAndDrawAsRawData)
{
    for (const Arrangement& arrangement : kArrangements) {
        for (int depth : {8, 16}) {
            // The same document with its channels raw: read at any row, in any order.
            const LoadedPicture raw =
                LoadWithin(Document(depth, arrangement.layers(depth), ChannelCompression::kRaw), 1, "raw");
            ASSERT_TRUE(raw.fromLayers) << arrangement.name << ": " << raw.problem;
            for (ChannelCompression compression : {ChannelCompression::kZip, ChannelCompression::kZipPredicted}) {
                const Bytes file = Document(depth, arrangement.layers(depth), compression);
                for (int threads : {1, 4}) {
                    const std::string what = arrangement.name + ", depth " + std::to_string(depth) +
                                             (compression == ChannelCompression::kZip ? ", ZIP" : ", ZIP predicted");
                    const LoadedPicture loaded = LoadWithin(file, threads, what);
                    EXPECT_TRUE(loaded.fromLayers) << what << " on " << threads << " threads: " << loaded.problem;
                    EXPECT_TRUE(loaded.picture.pixels == raw.picture.pixels) << what << " on " << threads << " threads";
                }
            }
        }
    }
}

// A ZIP channel whose stream ends partway, below rows other threads' bands
// wait for: every waiting worker is let go and the load ends with the
// layer problem and a white picture.
TEST(LayerStreams, AStreamThatEndsPartwayLetsEveryWaitingBandGo)
{
    for (int depth : {8, 16}) {
        std::vector<Layer> layers{Band(depth, 4, 48, 11)};
        Compress(layers, ChannelCompression::kZip);
        Layer& layer = layers.front();
        const Bytes whole = ChannelData(layer.channels.back().samples, kWidth, 44, depth, ChannelCompression::kZip);
        std::vector<Layer> all{Ground(depth)};
        all.insert(all.end(), layers.begin(), layers.end());
        Bytes file = WithoutRealComposite({"", Canvas(depth), all});
        // Cut the last colour channel's deflate data in half, in place: its
        // rows stop inflating halfway down the layer.
        const auto at = std::search(file.begin(), file.end(), whole.begin(), whole.end());
        ASSERT_NE(at, file.end());
        const std::size_t half = whole.size() / 2;
        std::fill(at + static_cast<std::ptrdiff_t>(half), at + static_cast<std::ptrdiff_t>(whole.size()), 0);
        for (int threads : {1, 4, 8}) {
            const LoadedPicture loaded = LoadWithin(file, threads, "a stream that ends partway");
            EXPECT_FALSE(loaded.fromLayers) << threads << " threads";
            EXPECT_EQ(loaded.problem, "layer channel data does not decode to its rows") << threads << " threads";
            EXPECT_TRUE(AllWhite(loaded.picture)) << threads << " threads";
        }
    }
}

// The document as WithoutRealComposite makes it, but with its white image
// data run-length encoded, so that the file is about as small as its
// layers: the bound grows with the file.
Bytes Small(const PsdHeader& header, const std::vector<Layer>& layers)
{
    const Planes white(3, Bytes(static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height), 255));
    return PsdBuilder(header)
        .Resource(VersionInfoBlock(false))
        .LayerSection(LayerSectionBody(layers, header.depth))
        .RunLengthImage(white)
        .Build();
}

Layer Channelless(const char* mode, std::uint8_t opacity)
{
    Layer layer;
    layer.bottom = 1000;
    layer.right = 1000;
    layer.blendMode = mode;
    layer.opacity = opacity;
    return layer;
}

struct WorkOutcome {
    LoadedPicture loaded;
    std::uint64_t work = 0;
    std::uint64_t bound = 0;
};

WorkOutcome LoadCounted(const Bytes& file, int threads)
{
    WorkOutcome outcome;
    std::packaged_task<WorkOutcome()> task([&file, threads] {
        WorkOutcome counted;
        CPsdImageLoader loader;
        loader.SetThreadCount(threads);
        TempFile temp(file);
        counted.loaded.status = loader.LoadFile(temp.Path().c_str());
        if (loader.DrewBitmap()) {
            counted.loaded.picture = ReadPicture(loader.m_hBitmap);
        }
        counted.loaded.fromLayers = loader.PictureFromLayers();
        counted.loaded.problem = loader.LayerProblemReason() != nullptr ? loader.LayerProblemReason() : "";
        counted.work = loader.CompositionWork();
        counted.bound = loader.CompositionWorkBound();
        return counted;
    });
    std::future<WorkOutcome> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: a load has not ended after a minute\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    return done.get();
}

// A thousand layer records without channels over a 1000 x 1000 canvas take
// about 46 bytes each and would each blend the whole canvas: refused before
// composing, with the white picture.
TEST(CompositionWork, LayersCostingFarMoreThanTheirBytesAreRefused)
{
    for (const char* mode : {"norm", "hue "}) {
        const std::vector<Layer> layers(1000, Channelless(mode, 128));
        const Bytes file = Small(Canvas(8, 1000, 1000), layers);
        for (int threads : {1, 4}) {
            const WorkOutcome outcome = LoadCounted(file, threads);
            EXPECT_EQ(outcome.loaded.status, 0);
            EXPECT_FALSE(outcome.loaded.fromLayers);
            EXPECT_EQ(outcome.loaded.problem, "the layers would take too much work to compose") << mode;
            EXPECT_TRUE(AllWhite(outcome.loaded.picture));
            EXPECT_EQ(outcome.work, 0u);
            EXPECT_GT(outcome.bound, 0u);
        }
    }
    // Ten of them cost what ten full layers do, and are composed.
    const Bytes few = Small(Canvas(8, 1000, 1000), std::vector<Layer>(10, Channelless("norm", 128)));
    const WorkOutcome outcome = LoadCounted(few, 4);
    EXPECT_TRUE(outcome.loaded.fromLayers) << outcome.loaded.problem;
    EXPECT_GE(outcome.work, 10u * 1000 * 1000);
    EXPECT_LE(outcome.work, outcome.bound);
}

// Groups, clipping pairs and layers whose rectangles are empty or outside
// the canvas cost no pixels: a document with thousands of them costs about
// what it costs without them, and draws the same picture.
TEST(CompositionWork, EmptyLayersGroupsAndClippingPairsCostNothing)
{
    const int size = 1000;
    const Layer ground = PixelLayer(0, 0, size, size, ColourPlanes(3, size, size, 8, 3));
    std::vector<Layer> empties{ground};
    for (int i = 0; i < 500; ++i) {
        Layer clipped;
        clipped.clipped = true;
        clipped.blendMode = "hue ";
        Layer outside = clipped;
        outside.clipped = false;
        outside.top = size + 5;
        outside.bottom = size + 900;
        outside.right = size;
        empties.push_back(outside);
        empties.push_back(clipped);
        empties.push_back(GroupEnd());
        empties.push_back(Folder("lum ", 128));
    }
    const PsdHeader canvas = Canvas(8, size, size);
    for (int threads : {1, 4}) {
        const WorkOutcome alone = LoadCounted(Small(canvas, {ground}), threads);
        const WorkOutcome crowded = LoadCounted(Small(canvas, empties), threads);
        ASSERT_TRUE(alone.loaded.fromLayers) << alone.loaded.problem;
        ASSERT_TRUE(crowded.loaded.fromLayers) << crowded.loaded.problem;
        EXPECT_TRUE(crowded.loaded.picture.pixels == alone.loaded.picture.pixels);
        // The ground and the flattening, and a visit to each record in each band.
        EXPECT_GE(alone.work, 2u * size * size);
        EXPECT_LT(crowded.work, alone.work + alone.work / 2) << threads << " threads";
        EXPECT_LE(crowded.work, crowded.bound);
    }
}

// A document of flat full-canvas layers saved with ZIP, as many pixels as a
// real file's bytes can stand for, is composed within its bound.
TEST(CompositionWork, FlatZipLayersAreWithinTheBound)
{
    const int size = 1000;
    std::vector<Layer> layers;
    for (int i = 0; i < 12; ++i) {
        const Bytes flat(static_cast<std::size_t>(size) * size, static_cast<std::uint8_t>(20 * i));
        Layer layer = PixelLayer(0, 0, size, size, {flat, flat, flat}, Bytes(flat.size(), 200));
        layer.compression = i % 2 == 0 ? ChannelCompression::kZip : ChannelCompression::kZipPredicted;
        layer.blendMode = i % 3 == 0 ? "mul " : "norm";
        layers.push_back(layer);
    }
    const Bytes file = Small(Canvas(8, size, size), layers);
    for (int threads : {1, 4}) {
        const WorkOutcome outcome = LoadCounted(file, threads);
        EXPECT_TRUE(outcome.loaded.fromLayers) << outcome.loaded.problem;
        EXPECT_GT(outcome.work, 12u * size * size);
        EXPECT_LE(outcome.work, outcome.bound);
    }
}

}  // namespace

namespace {

// Knockout layers keep what their group started from over their own
// areas, not over the rectangle holding them all: a group of a thousand
// one-pixel knockout layers at opposite corners of a 1000 x 1000 canvas
// costs about what the canvas does, and stays within its bound.
TEST(CompositionWork, ScatteredKnockoutLayersCostTheirOwnPixels)
{
    const int size = 1000;
    const Layer ground = PixelLayer(0, 0, size, size, ColourPlanes(3, size, size, 8, 3));
    std::vector<Layer> layers{ground, GroupEnd()};
    for (int i = 0; i < 1000; ++i) {
        const int at = i % 2 == 0 ? 0 : size - 1;
        Layer dot = PixelLayer(at, at, 1, 1, {{10}, {20}, {30}});
        dot.blendMode = "mul ";
        dot.blocks = {{"knko", {1, 0, 0, 0}}};
        layers.push_back(dot);
    }
    layers.push_back(Folder("pass", 255));
    for (int threads : {1, 4}) {
        const WorkOutcome alone = LoadCounted(Small(Canvas(8, size, size), {ground}), threads);
        const WorkOutcome outcome = LoadCounted(Small(Canvas(8, size, size), layers), threads);
        ASSERT_TRUE(outcome.loaded.fromLayers) << outcome.loaded.problem;
        EXPECT_LE(outcome.work, outcome.bound);
        EXPECT_LT(outcome.work, 2 * alone.work) << threads << " threads";
    }
}

}  // namespace
