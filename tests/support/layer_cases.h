// The small layered documents the layer tests build: gradient planes, an
// opaque backdrop, a partly transparent layer reaching past the canvas,
// group dividers and masks, and the file as Photoshop saves it without a
// real composite.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/layer_builder.h"

namespace psdtest {

constexpr int kCaseWidth = 29;
constexpr int kCaseHeight = 19;

struct Case {
    std::string name;
    PsdHeader header;
    std::vector<Layer> layers;
};

// A plane of `width` x `height` samples from a formula of x and y (its low
// byte; 16-bit samples get a low byte of their own).
Bytes PlaneOf(int width, int height, int depth, const std::function<int(int, int)>& formula);
std::vector<Bytes> ColourPlanes(int planes, int width, int height, int depth, int seed);
// An opaque layer over the whole canvas.
Layer Backdrop(int planes, int depth);
// A layer reaching past the canvas's top and right, with a transparency ramp.
Layer Overlay(int planes, int depth, int seed = 1);
PsdHeader Header(int colourMode, int channels, int depth);
// The file as Photoshop saves it without a composite: white image data and
// the version info saying that it is not real.
Bytes WithoutRealComposite(const Case& test);
// The same with more additional info blocks after the layers (patterns),
// whole, at the end of the layer section.
Bytes WithoutRealComposite(const Case& test, const Bytes& sectionBlocks);
Layer GroupEnd();
Layer Folder(const std::string& mode, std::uint8_t opacity, int type = 1);
LayerMask Mask(int top, int left, int bottom, int right, std::uint8_t defaultColour, std::uint8_t flags = 0);
// A backdrop and an overlay.
std::vector<Layer> TwoLayers();

}  // namespace psdtest
