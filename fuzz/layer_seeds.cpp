#include "fuzz/layer_seeds.h"

#include <cstdint>

#include "psd/colour_modes.h"
#include "psd/layers/layer_tree.h"
#include "tests/support/effects_blocks.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"

using namespace psdtest;

namespace {

// An RGB document of the layers whose composite says it is not real: white
// run-length image data (a few bytes a row, so that a canvas can be large
// for the file) and the version info that sends the loader to the layers.
Bytes Document(int width, int height, int depth, const std::vector<Layer>& layers)
{
    const PsdHeader header{3, height, width, static_cast<std::int16_t>(depth), kRgb};
    const Planes white(3, Bytes(static_cast<std::size_t>(width * height * depth / 8), 255));
    return PsdBuilder(header)
        .Resource(VersionInfoBlock(false))
        .LayerSection(LayerSectionBody(layers, depth))
        .RunLengthImage(white)
        .Build();
}

Layer SmallLayer(int top, int left, int height, int width, int depth, int seed)
{
    const Bytes alpha =
        PlaneOf(width, height, depth, [seed](int x, int y) { return 90 + 40 * x + 20 * y + seed; });
    return PixelLayer(top, left, height, width, ColourPlanes(3, width, height, depth, seed), alpha);
}

// A record with no channels at all: about 40 bytes that still name a
// rectangle, a mode and an opacity.
Layer EmptyLayer(int top, int left, int bottom, int right, const std::string& mode = "norm",
                 std::uint8_t opacity = 255)
{
    Layer layer;
    layer.top = top;
    layer.left = left;
    layer.bottom = bottom;
    layer.right = right;
    layer.blendMode = mode;
    layer.opacity = opacity;
    layer.name = "e";
    return layer;
}

struct Placement {
    const char* name;
    int top, left, bottom, right;
};

// The mask cases: a layer on rows 20 to 48 of a 16 x 50 canvas, over an
// opaque backdrop, its mask placed each way against it.
void AddMaskSeeds(std::vector<LayerSeed>& seeds)
{
    constexpr int kWidth = 16;
    constexpr int kHeight = 50;
    const Placement placements[] = {
        {"above", 0, 2, 48, 14},          {"one_row_above", 19, 2, 48, 14}, {"on_its_rows", 20, 2, 48, 14},
        {"below", 30, 2, 50, 14},         {"beside", 20, -6, 48, 2},        {"around", 0, 0, kHeight, kWidth},
        {"above_canvas", -10, 2, 30, 14}, {"inside", 25, 4, 40, 10},
    };
    const std::pair<const char*, ChannelCompression> compressions[] = {
        {"zip", ChannelCompression::kZip},
        {"zip_predicted", ChannelCompression::kZipPredicted},
        {"rle", ChannelCompression::kRunLength},
    };
    for (const int depth : {8, 16}) {
        for (const auto& [compressionName, compression] : compressions) {
            for (const Placement& place : placements) {
                Layer backdrop =
                    PixelLayer(0, 0, kHeight, kWidth, ColourPlanes(3, kWidth, kHeight, depth, 0));
                backdrop.compression = compression;
                Layer masked = SmallLayer(20, 2, 28, 12, depth, 3);
                masked.compression = compression;
                masked.hasMask = true;
                masked.mask = LayerMask{place.top, place.left, place.bottom, place.right, 0, 0, Bytes()};
                masked.mask.samples = PlaneOf(place.right - place.left, place.bottom - place.top, depth,
                                              [](int x, int y) { return x * 23 + y * 9; });
                seeds.push_back(
                    {std::string("mask_") + place.name + "_" + compressionName + "_" + std::to_string(depth),
                     Document(kWidth, kHeight, depth, {backdrop, masked})});
            }
        }
    }
}

// Empty layers, clipped layers and groups in numbers, on a 160 x 120 canvas:
// large enough that a composition costing a canvas for each record costs
// more than a file of such records allows (in hue, at half opacity), small
// enough, with tens of records rather than hundreds (the fuzzers copy
// records to make more), that the sanitized fuzzers load each in a fraction
// of a second.
void AddCountSeeds(std::vector<LayerSeed>& seeds)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    constexpr int kMany = 60;
    for (const int depth : {8, 16}) {
        const std::string suffix = "_" + std::to_string(depth);
        std::vector<Layer> fullCanvas;
        std::vector<Layer> hueHalf;
        std::vector<Layer> emptyRects;
        std::vector<Layer> offCanvas;
        for (int i = 0; i < kMany; ++i) {
            fullCanvas.push_back(EmptyLayer(0, 0, kHeight, kWidth));
            hueHalf.push_back(EmptyLayer(0, 0, kHeight, kWidth, "hue ", 128));
            emptyRects.push_back(EmptyLayer(i % kHeight, i % kWidth, i % kHeight, i % kWidth));
            offCanvas.push_back(EmptyLayer(-100 - i, -100, -50 - i, -50));
        }
        seeds.push_back({"empty_full_canvas" + suffix, Document(kWidth, kHeight, depth, fullCanvas)});
        seeds.push_back({"empty_full_canvas_hue_half" + suffix, Document(kWidth, kHeight, depth, hueHalf)});
        seeds.push_back({"empty_rects" + suffix, Document(kWidth, kHeight, depth, emptyRects)});
        seeds.push_back({"empty_off_canvas" + suffix, Document(kWidth, kHeight, depth, offCanvas)});

        // One base with many layers clipped to it, empty ones among them.
        std::vector<Layer> clippedToOne = {SmallLayer(4, 4, 3, 3, depth, 1)};
        for (int i = 0; i < 40; ++i) {
            Layer clipped = i % 2 == 0 ? EmptyLayer(0, 0, kHeight, kWidth, "mul ")
                                       : SmallLayer(i % kHeight, i % kWidth, 2, 2, depth, i);
            clipped.clipped = true;
            clippedToOne.push_back(clipped);
        }
        seeds.push_back({"clipped_to_one_base" + suffix, Document(kWidth, kHeight, depth, clippedToOne)});

        // Clipping pairs whose rectangles are empty or full.
        std::vector<Layer> emptyPairs;
        for (int i = 0; i < 40; ++i) {
            emptyPairs.push_back(i % 3 == 0 ? EmptyLayer(0, 0, kHeight, kWidth) : EmptyLayer(5, 5, 5, 5));
            Layer clipped = EmptyLayer(0, 0, kHeight, kWidth, "scrn", 200);
            clipped.clipped = true;
            emptyPairs.push_back(clipped);
        }
        seeds.push_back({"empty_clipping_pairs" + suffix, Document(kWidth, kHeight, depth, emptyPairs)});

        // Empty groups side by side, and groups nested deep around one layer.
        std::vector<Layer> emptyGroups;
        for (int i = 0; i < 30; ++i) {
            emptyGroups.push_back(GroupEnd());
            emptyGroups.push_back(Folder(i % 2 == 0 ? "pass" : "mul ", 255, 1));
        }
        seeds.push_back({"empty_groups" + suffix, Document(kWidth, kHeight, depth, emptyGroups)});
        // As deep as the composer takes groups.
        std::vector<Layer> nested;
        for (int i = 0; i < kMaxGroupDepth; ++i) {
            nested.push_back(GroupEnd());
        }
        nested.push_back(SmallLayer(2, 2, 4, 4, depth, 7));
        for (int i = 0; i < kMaxGroupDepth; ++i) {
            nested.push_back(Folder(i % 3 == 0 ? "pass" : (i % 3 == 1 ? "norm" : "hue "), 200, 1 + i % 2));
        }
        seeds.push_back({"nested_groups" + suffix, Document(kWidth, kHeight, depth, nested)});

        // Groups holding a base and layers clipped to it, the group clipped too.
        std::vector<Layer> clippedGroups;
        for (int i = 0; i < 10; ++i) {
            clippedGroups.push_back(GroupEnd());
            clippedGroups.push_back(SmallLayer(i % 20, i % 30, 3, 3, depth, i));
            for (int k = 0; k < 3; ++k) {
                Layer clipped = k == 1 ? EmptyLayer(0, 0, kHeight, kWidth, "diss", 100)
                                       : SmallLayer(i % 20 + k, i % 30, 2, 4, depth, i + k);
                clipped.clipped = true;
                clippedGroups.push_back(clipped);
            }
            Layer folder = Folder("norm", 220, 1);
            folder.clipped = i % 2 == 1;
            clippedGroups.push_back(folder);
        }
        seeds.push_back(
            {"groups_of_clipped_layers" + suffix, Document(kWidth, kHeight, depth, clippedGroups)});
    }
}

void Put16(Bytes& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(value) >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(Bytes& out, std::int32_t value)
{
    Put16(out, static_cast<int>(static_cast<std::uint32_t>(value) >> 16));
    Put16(out, static_cast<int>(static_cast<std::uint32_t>(value) & 0xFFFF));
}

// A vector mask path block ('vmsk'): a closed subpath of four curved knots
// (a rounded shape inside the canvas) and an open one of two, each point a
// vertical then a horizontal 8.24 fraction of the canvas.
Bytes CurvedPath()
{
    Bytes path;
    Put32(path, 3);  // version
    Put32(path, 0);  // flags: neither inverted nor disabled
    const auto record = [&path](int selector, int count) {
        Put16(path, selector);
        Put16(path, count);
        path.insert(path.end(), 22, 0);
    };
    const auto knot = [&path](int selector, double y, double x, double reach) {
        Put16(path, selector);
        constexpr double kOne = 16777216.0;
        for (const double dx : {-reach, 0.0, reach}) {
            Put32(path, static_cast<std::int32_t>(y * kOne));
            Put32(path, static_cast<std::int32_t>((x + dx) * kOne));
        }
    };
    record(6, 0);  // the fill rule
    record(0, 4);
    knot(2, 0.2, 0.5, 0.2);
    knot(1, 0.5, 0.8, 0.1);
    knot(2, 0.8, 0.5, 0.2);
    knot(1, 0.5, 0.2, 0.1);
    record(3, 2);
    knot(4, 0.1, 0.1, 0.05);
    knot(5, 0.9, 0.3, 0.05);
    return path;
}

// A hue/saturation block ('hue2'): the master and each of its six ranges
// turning, saturating and lightening, the ranges overlapping.
Bytes HueSaturationBlock()
{
    Bytes data;
    Put16(data, 2);     // version
    data.push_back(0);  // not colorize
    data.push_back(0);
    for (const int value : {0, 25, 0, 30, -40, 10}) {  // colorize, then the master
        Put16(data, value);
    }
    for (int range = 0; range < 6; ++range) {
        const int from = range * 60 - 20;
        for (const int value :
             {from, from + 20, from + 50, from + 80, 20 * range - 50, 70 - 30 * range, 15 * range - 40}) {
            Put16(data, value);
        }
    }
    return data;
}

DescriptorWriter Colour(int red, int green, int blue)
{
    DescriptorWriter colour;
    colour.Number("Rd  ", red).Number("Grn ", green).Number("Bl  ", blue);
    return colour;
}

// The layers' paints and adjustments added last: a gradient-filled shape
// drawn over its path's bounds, hue/saturation with ranges, and a clipping
// base with a drop shadow, strokes and a gradient overlay that lie around
// and over the layers clipped to it.
void AddPaintSeeds(std::vector<LayerSeed>& seeds)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    const std::vector<GradientStop> stops = {
        {0.0, {20, 200, 40}, 100.0}, {1500.0, {250, 30, 90}, 60.0}, {4096.0, {10, 60, 230}, 100.0}};
    for (const int depth : {8, 16}) {
        const std::string suffix = depth == 8 ? "" : "_16";
        const Layer backdrop = SmallLayer(0, 0, kHeight, kWidth, depth, 3);

        Layer shape = SmallLayer(5, 7, 20, 26, depth, 5);
        shape.blocks = {{"GdFl", FillBlock(GradientSettings("Rflc", 30.0, false, stops, 1.0))},
                        {"vmsk", CurvedPath()}};
        seeds.push_back({"gradient_shape" + suffix, Document(kWidth, kHeight, depth, {backdrop, shape})});

        Layer adjustment = EmptyLayer(0, 0, kHeight, kWidth);
        adjustment.blocks = {{"hue2", HueSaturationBlock()}};
        seeds.push_back(
            {"hue_saturation_ranges" + suffix, Document(kWidth, kHeight, depth, {backdrop, adjustment})});

        DescriptorWriter shadow;
        shadow.Flag("enab", true)
            .Enum("Md  ", "BlnM", "normal")
            .Object("Clr ", "RGBC", Colour(0, 0, 0))
            .Units("Opct", "#Prc", 75.0)
            .Flag("uglg", false)
            .Units("lagl", "#Ang", 120.0)
            .Units("Dstn", "#Pxl", 3.0)
            .Units("Ckmt", "#Prc", 20.0)
            .Units("blur", "#Pxl", 4.0);
        const auto stroke = [](const std::string& position, double size) {
            DescriptorWriter items;
            items.Flag("enab", true)
                .Enum("Styl", "FStl", position)
                .Enum("PntT", "FrFl", "SClr")
                .Enum("Md  ", "BlnM", "normal")
                .Units("Opct", "#Prc", 100.0)
                .Units("Sz  ", "#Pxl", size)
                .Object("Clr ", "RGBC", Colour(0, 0, 255));
            return items;
        };
        DescriptorWriter overlay = GradientSettings("Lnr ", 45.0, false, stops, 0.0);
        overlay.Flag("enab", true)
            .Enum("Md  ", "BlnM", "Nrml")
            .Units("Opct", "#Prc", 80.0)
            .Flag("Algn", true);
        DescriptorWriter effects;
        effects.Units("Scl ", "#Prc", 100.0)
            .Flag("masterFXSwitch", true)
            .Object("DrSh", "DrSh", shadow)
            .List("frameFXMulti", "FrFX", {stroke("InsF", 1.0), stroke("OutF", 2.0)})
            .Object("GrFl", "GrFl", overlay);
        Layer base = SmallLayer(6, 8, 16, 20, depth, 7);
        base.blocks = {{"lfx2", EffectsBlock(effects)}};
        Layer clipped = SmallLayer(2, 2, 24, 34, depth, 9);
        clipped.clipped = true;
        seeds.push_back(
            {"clipping_base_effects" + suffix, Document(kWidth, kHeight, depth, {backdrop, base, clipped})});
    }
}

}  // namespace

std::vector<LayerSeed> LayerSeeds()
{
    std::vector<LayerSeed> seeds;
    AddMaskSeeds(seeds);
    AddCountSeeds(seeds);
    AddPaintSeeds(seeds);
    return seeds;
}
