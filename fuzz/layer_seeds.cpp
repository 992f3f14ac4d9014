#include "fuzz/layer_seeds.h"

#include <cstdint>

#include "psd/colour_modes.h"
#include "psd/layers/layer_tree.h"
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

}  // namespace

std::vector<LayerSeed> LayerSeeds()
{
    std::vector<LayerSeed> seeds;
    AddMaskSeeds(seeds);
    AddCountSeeds(seeds);
    return seeds;
}
