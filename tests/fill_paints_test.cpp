// Gradient fill layers saved without pixels and gradient overlays, drawn
// from their settings: each pixel's colour against the gradient's geometry
// (a linear gradient runs through its box's centre along its angle over the
// length of that line inside the box; reflected and radial ones reach their
// last stop at half that length), the stops mixed straight where the
// gradient's smoothness is 0.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "psd/colour_modes.h"
#include "psd/layers/layer_records.h"
#include "tests/support/effects_blocks.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The straight mix of the stops at position t (0..1) of channel k (3: the
// opacity, 0..1).
double Straight(const std::vector<GradientStop>& stops, double t, int k)
{
    const auto value = [k](const GradientStop& stop) {
        return k < 3 ? stop.rgb[k] / 255.0 : stop.opacityPercent / 100.0;
    };
    t = std::clamp(t, 0.0, 1.0) * 4096.0;
    if (t <= stops.front().location) {
        return value(stops.front());
    }
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].location) {
            const double s = (t - stops[i - 1].location) / (stops[i].location - stops[i - 1].location);
            return value(stops[i - 1]) + (value(stops[i]) - value(stops[i - 1])) * s;
        }
    }
    return value(stops.back());
}

struct GradientCase {
    std::string name;
    std::string type;
    double angle;
    bool reverse;
};

// Where along the gradient pixel (x, y) of a box of w x h at the origin
// lies: its top left corner. The gradient's ends are where the line through
// the box's centre at its angle leaves the box (a linear gradient) or the
// centre and that point (the others), each cut down to a whole pixel.
double Position(const GradientCase& test, double w, double h, int x, int y)
{
    const double radians = test.angle * kPi / 180.0;
    const double ux = std::cos(radians);
    const double uy = -std::sin(radians);
    const double half = std::min(std::abs(ux) > 1e-9 ? w / std::abs(ux) : 1e300,
                                 std::abs(uy) > 1e-9 ? h / std::abs(uy) : 1e300) /
                        2.0;
    const bool linear = test.type == "Lnr ";
    const double startX = std::floor(w / 2.0 - (linear ? ux * half : 0.0) + 1e-3);
    const double startY = std::floor(h / 2.0 - (linear ? uy * half : 0.0) + 1e-3);
    const double endX = std::floor(w / 2.0 + ux * half + 1e-3);
    const double endY = std::floor(h / 2.0 + uy * half + 1e-3);
    const double runX = endX - startX;
    const double runY = endY - startY;
    const double run = runX * runX + runY * runY;
    double t = 0.0;
    if (linear) {
        t = ((x - startX) * runX + (y - startY) * runY) / run;
    } else if (test.type == "Rflc") {
        t = std::abs((x - startX) * runX + (y - startY) * runY) / run;
    } else {
        t = std::hypot(x - startX, y - startY) / std::sqrt(run);
    }
    t = std::clamp(t, 0.0, 1.0);
    return test.reverse ? 1.0 - t : t;
}

const std::vector<GradientStop> kStops = {
    {0.0, {20, 200, 40}, 100.0}, {1500.0, {250, 30, 90}, 60.0}, {4096.0, {10, 60, 230}, 100.0}};

const std::vector<GradientCase> kCases = {
    {"linear at 0 degrees", "Lnr ", 0.0, false},
    {"linear at 90 degrees, reversed", "Lnr ", 90.0, true},
    {"linear at 30 degrees", "Lnr ", 30.0, false},
    {"linear at -135 degrees", "Lnr ", -135.0, false},
    {"reflected at 45 degrees", "Rflc", 45.0, false},
    {"reflected at 30 degrees", "Rflc", 30.0, false},
    {"radial", "Rdl ", 0.0, false},
};

TEST(FillPaints, GradientFillsWithoutPixelsDrawTheirGradient)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    for (const GradientCase& test : kCases) {
        Layer fill;  // no pixels: an empty rectangle
        fill.blocks = {{"GdFl", FillBlock(GradientSettings(test.type, test.angle, test.reverse, kStops, 0.0))}};
        const Layer backdrop = Backdrop(3, 8);
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({test.name, rgb, {backdrop, fill}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const double t = Position(test, kCaseWidth, kCaseHeight, x, y);
                const double alpha = Straight(kStops, t, 3);
                const COLORREF pixel = ours.picture.At(x, y);
                const int drawn[3] = {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
                for (int k = 0; k < 3; ++k) {
                    const double b = backdrop.channels[static_cast<std::size_t>(k)]
                                         .samples[static_cast<std::size_t>(y * kCaseWidth + x)] /
                                     255.0;
                    const double expected = 255.0 * (b + (Straight(kStops, t, k) - b) * alpha);
                    // Half a level for the table's steps, one for rounding.
                    ASSERT_LE(std::fabs(drawn[k] - expected), 1.5)
                        << test.name << " at " << x << ", " << y << " channel " << k;
                }
            }
        }
    }
}

// A vector mask's path block ('vmsk': version 3, flags, a fill rule
// record, then one closed subpath) of the rectangle from (left, top) to
// (right, bottom) in pixels of the case's canvas.
Bytes RectanglePath(double left, double top, double right, double bottom, std::uint32_t flags)
{
    const auto put32 = [](Bytes& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    const auto fixed = [](double pixels, int side) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(pixels / side * 16777216.0)));
    };
    Bytes path;
    put32(path, 3);
    put32(path, flags);
    const auto record = [&](int selector) {
        path.push_back(0);
        path.push_back(static_cast<std::uint8_t>(selector));
    };
    record(6);  // the fill rule
    path.insert(path.end(), 24, 0);
    record(0);  // a closed subpath of four knots
    path.push_back(0);
    path.push_back(4);
    path.insert(path.end(), 22, 0);
    const double corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (const auto& corner : corners) {
        record(1);
        for (int point = 0; point < 3; ++point) {  // control, anchor, control: a corner
            put32(path, fixed(corner[1], kCaseHeight));
            put32(path, fixed(corner[0], kCaseWidth));
        }
    }
    return path;
}

// A gradient-filled shape saved with pixels is drawn from its settings over
// its path's bounds, within the coverage its pixels hold (their colours are
// Photoshop's dithered copy of the same gradient); laid over the canvas
// where it is not aligned with its layer, and drawn from its pixels where
// its path is inverted.
TEST(FillPaints, GradientShapesDrawTheirGradientOverTheirPath)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const std::vector<GradientStop> opaque = {
        {0.0, {20, 200, 40}, 100.0}, {1500.0, {250, 30, 90}, 100.0}, {4096.0, {10, 60, 230}, 100.0}};
    // The path from (4, 3) to (22, 14); the pixels one wider on each side,
    // their border at half coverage, in a flat colour.
    const int top = 2, left = 3, height = 13, width = 20;
    Bytes alpha(static_cast<std::size_t>(width * height), 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
                alpha[static_cast<std::size_t>(y * width + x)] = 128;
            }
        }
    }
    const std::vector<Bytes> flat(3, Bytes(static_cast<std::size_t>(width * height), 7));
    const Layer pixels = PixelLayer(top, left, height, width, flat, alpha);
    const Layer backdrop = Backdrop(3, 8);
    const LoadedPicture under = LoadPicture(WithoutRealComposite({"backdrop", rgb, {backdrop}}));
    const LoadedPicture stored = LoadPicture(WithoutRealComposite({"stored", rgb, {backdrop, pixels}}));
    ASSERT_TRUE(under.fromLayers && stored.fromLayers);
    const GradientCase test = {"linear at 30 degrees", "Lnr ", 30.0, false};
    struct ShapeCase {
        const char* name;
        bool aligned;
        std::uint32_t pathFlags;
    };
    const ShapeCase cases[] = {
        {"aligned with its layer", true, 0},
        {"not aligned: over the canvas", false, 0},
        {"an inverted path: its pixels", true, 1},
    };
    for (const ShapeCase& shape : cases) {
        Layer layer = pixels;
        DescriptorWriter settings = GradientSettings(test.type, test.angle, test.reverse, opaque, 0.0);
        if (!shape.aligned) {
            settings.Flag("Algn", false);
        }
        layer.blocks = {{"GdFl", FillBlock(settings)}, {"vmsk", RectanglePath(4, 3, 22, 14, shape.pathFlags)}};
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({shape.name, rgb, {backdrop, layer}}));
        ASSERT_TRUE(ours.fromLayers) << shape.name << ": " << ours.problem;
        if (shape.pathFlags != 0) {
            EXPECT_EQ(ours.picture, stored.picture) << shape.name;
            continue;
        }
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                const double t = shape.aligned ? Position(test, 18, 11, x - 4, y - 3)
                                               : Position(test, kCaseWidth, kCaseHeight, x, y);
                const double cover = alpha[static_cast<std::size_t>((y - top) * width + x - left)] / 255.0;
                const COLORREF below = under.picture.At(x, y);
                const int b[3] = {GetRValue(below), GetGValue(below), GetBValue(below)};
                const COLORREF pixel = ours.picture.At(x, y);
                const int drawn[3] = {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
                for (int k = 0; k < 3; ++k) {
                    const double expected = b[k] + (255.0 * Straight(opaque, t, k) - b[k]) * cover;
                    ASSERT_LE(std::fabs(drawn[k] - expected), 1.5)
                        << shape.name << " at " << x << ", " << y << " channel " << k;
                }
            }
        }
    }
}

// A gradient fill in a grey, CMYK or Lab document mixes its stops, given in
// the document's own colours, as the document stores them: at full
// smoothness along the Catmull-Rom spline through the stops (the first and
// last doubled), kept between each run's two stops. It draws as a pixel
// layer holding those values would.
struct DocumentGradientCase {
    std::string name;
    int colourMode;
    int planes;
    int depth;
    std::string colourClass;
    std::vector<std::string> keys;
    std::vector<std::array<double, 4>> stops;  // the keys' numbers at each of kDocumentStopPlaces
};

const double kDocumentStopPlaces[3] = {0.0, 1500.0, 4096.0};

// The stored fraction of a stop's number: inks inverted, Lab's lightness
// over 100 and a, b from their zero (128 of 255 in 8 bits, 32768 of 65535
// in 16).
double StoredFraction(const DocumentGradientCase& test, int k, double number)
{
    if (test.colourMode != kLab) {
        return 1.0 - number / 100.0;
    }
    if (k == 0) {
        return number / 100.0;
    }
    return (number + 128.0) * (test.depth == 16 ? 256.0 / 65535.0 : 1.0 / 255.0);
}

double SplineAt(const std::vector<double>& values, double t)
{
    t *= 4096.0;
    std::size_t next = 1;
    while (next < 2 && kDocumentStopPlaces[next] < t) {
        ++next;
    }
    const double a = values[next - 1];
    const double b = values[next];
    const double before = values[next >= 2 ? next - 2 : 0];
    const double after = values[std::min<std::size_t>(next + 1, 2)];
    const double s = (t - kDocumentStopPlaces[next - 1]) / (kDocumentStopPlaces[next] - kDocumentStopPlaces[next - 1]);
    const double slopeA = (b - before) / 2.0;
    const double slopeB = (after - a) / 2.0;
    const double curve = (2 * s * s * s - 3 * s * s + 1) * a + (-2 * s * s * s + 3 * s * s) * b +
                         (s * s * s - 2 * s * s + s) * slopeA + (s * s * s - s * s) * slopeB;
    return std::clamp(curve, std::min(a, b), std::max(a, b));
}

TEST(FillPaints, GradientFillsInGreyCmykAndLabMixTheDocumentsOwnValues)
{
    const std::vector<DocumentGradientCase> cases = {
        // The middle stop the run's lowest: the spline dips below it.
        {"grey 16-bit", kGreyscale, 1, 16, "Grsc", {"Gry "}, {{{70, 0, 0, 0}}, {{75, 0, 0, 0}}, {{5, 0, 0, 0}}}},
        {"CMYK 8-bit",
         kCmyk,
         4,
         8,
         "CMYC",
         {"Cyn ", "Mgnt", "Ylw ", "Blck"},
         {{{100, 94, 3, 0}}, {{0, 96, 95, 20}}, {{9, 0, 83, 60}}}},
        {"Lab 16-bit", kLab, 3, 16, "LbCl", {"Lmnc", "A   ", "B   "}, {{{19, 52, -85, 0}}, {{54, 81, 70, 0}}, {{97, -14, 93, 0}}}},
        {"Lab 8-bit", kLab, 3, 8, "LbCl", {"Lmnc", "A   ", "B   "}, {{{19, 52, -85, 0}}, {{54, 81, 70, 0}}, {{97, -14, 93, 0}}}},
    };
    for (const DocumentGradientCase& test : cases) {
        std::vector<DescriptorWriter> colours;
        std::vector<DescriptorWriter> opacities;
        for (std::size_t i = 0; i < 3; ++i) {
            DescriptorWriter values;
            for (std::size_t k = 0; k < test.keys.size(); ++k) {
                values.Number(test.keys[k], test.stops[i][k]);
            }
            DescriptorWriter colour;
            colour.Object("Clr ", test.colourClass, values).Number("Lctn", kDocumentStopPlaces[i]).Number("Mdpn", 50);
            colours.push_back(colour);
            DescriptorWriter opacity;
            opacity.Units("Opct", "#Prc", 100.0).Number("Lctn", kDocumentStopPlaces[i]).Number("Mdpn", 50);
            opacities.push_back(opacity);
        }
        DescriptorWriter gradient;
        gradient.Enum("GrdF", "GrdF", "CstS")
            .Number("Intr", 4096.0)
            .List("Clrs", "Clrt", colours)
            .List("Trns", "TrnS", opacities);
        DescriptorWriter settings;
        settings.Object("Grad", "Grdn", gradient).Enum("Type", "GrdT", "Lnr ").Units("Angl", "#Ang", 0.0);
        Layer fill;
        fill.blocks = {{"GdFl", FillBlock(settings)}};

        // The same values as stored pixels: a linear gradient at 0 degrees
        // over the canvas is at x / width at pixel x.
        const double top = test.depth == 16 ? 65535.0 : 255.0;
        std::vector<Bytes> planes(static_cast<std::size_t>(test.planes));
        for (int k = 0; k < test.planes; ++k) {
            std::vector<double> values;
            for (int i = 0; i < 3; ++i) {
                values.push_back(StoredFraction(test, k, test.stops[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]));
            }
            Bytes& plane = planes[static_cast<std::size_t>(k)];
            for (int y = 0; y < kCaseHeight; ++y) {
                for (int x = 0; x < kCaseWidth; ++x) {
                    const int sample = static_cast<int>(std::lround(SplineAt(values, x / double(kCaseWidth)) * top));
                    if (test.depth == 16) {
                        plane.push_back(static_cast<std::uint8_t>(sample >> 8));
                    }
                    plane.push_back(static_cast<std::uint8_t>(sample & 0xFF));
                }
            }
        }
        const PsdHeader header = Header(test.colourMode, test.planes, test.depth);
        const Layer stored = PixelLayer(0, 0, kCaseHeight, kCaseWidth, planes);
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({test.name, header, {fill}}));
        const LoadedPicture expected = LoadPicture(WithoutRealComposite({test.name, header, {stored}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        ASSERT_TRUE(expected.fromLayers) << test.name << ": " << expected.problem;
        const PictureMatch match = ComparePictures(ours.picture, expected.picture, 1);
        EXPECT_EQ(match.within, 1.0) << test.name << ": worst " << match.worst;
    }
}

// A gradient overlay at full opacity paints the layer's shape with the
// gradient laid over the layer's bounds; what its transparency leaves shows
// the layer's own pixels. The bounds are the layer's own, reaching past the
// canvas where the layer does, as Photoshop's composites show: a polygon
// 40 rows above the canvas, its overlay fading to its top, comes within 1
// level so, 7 levels off with the bounds cut to the canvas.
TEST(FillPaints, GradientOverlayPaintsTheLayersShape)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const GradientCase test = {"linear at 60 degrees", "Lnr ", 60.0, false};
    struct Place {
        const char* name;
        int top, left, height, width;
    };
    const Place places[] = {
        {"inside the canvas", 3, 4, 12, 21},
        {"past the canvas's top left corner", -7, -5, 21, 30},
    };
    for (const Place& place : places) {
        const std::vector<Bytes> colours = ColourPlanes(3, place.width, place.height, 8, 7);
        Layer layer = PixelLayer(place.top, place.left, place.height, place.width, colours);
        DescriptorWriter overlay = GradientSettings(test.type, test.angle, test.reverse, kStops, 0.0);
        overlay.Flag("enab", true).Enum("Md  ", "BlnM", "Nrml").Units("Opct", "#Prc", 100.0).Flag("Algn", true);
        DescriptorWriter effects;
        effects.Units("Scl ", "#Prc", 100.0).Flag("masterFXSwitch", true).Object("GrFl", "GrFl", overlay);
        layer.blocks = {{"lfx2", EffectsBlock(effects)}};
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({place.name, rgb, {Backdrop(3, 8), layer}}));
        const LoadedPicture plain = LoadPicture(WithoutRealComposite(
            {"plain", rgb, {Backdrop(3, 8), PixelLayer(place.top, place.left, place.height, place.width, colours)}}));
        ASSERT_TRUE(ours.fromLayers && plain.fromLayers) << ours.problem;
        for (int y = std::max(0, place.top); y < std::min(kCaseHeight, place.top + place.height); ++y) {
            for (int x = std::max(0, place.left); x < std::min(kCaseWidth, place.left + place.width); ++x) {
                const double t = Position(test, place.width, place.height, x - place.left, y - place.top);
                const double alpha = Straight(kStops, t, 3);
                const COLORREF under = plain.picture.At(x, y);
                const int layerColour[3] = {GetRValue(under), GetGValue(under), GetBValue(under)};
                const COLORREF pixel = ours.picture.At(x, y);
                const int drawn[3] = {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
                for (int k = 0; k < 3; ++k) {
                    const double c = layerColour[k] / 255.0;
                    const double expected = 255.0 * (c + (Straight(kStops, t, k) - c) * alpha);
                    ASSERT_LE(std::fabs(drawn[k] - expected), 1.5)
                        << place.name << " at " << x << ", " << y << " channel " << k;
                }
            }
        }
    }
}

// An artboard shows its layers only inside its rectangle, over its
// background colour; a transparent background shows what lies below.
TEST(Artboards, LayersShowInsideTheRectangleOverTheBackground)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const LayerRect board{4, 6, 15, 20};
    const int colour[3] = {217, 117, 40};
    for (const int type : {4, 3}) {
        DescriptorWriter rect;
        rect.Number("Top ", board.top).Number("Left", board.left).Number("Btom", board.bottom).Number("Rght", board.right);
        DescriptorWriter background;
        background.Number("Rd  ", colour[0]).Number("Grn ", colour[1]).Number("Bl  ", colour[2]);
        DescriptorWriter artboard;
        artboard.Object("artboardRect", "classFloatRect", rect)
            .Number("artboardBackgroundType", type)
            .Object("Clr ", "RGBC", background);
        Layer folder = Folder("pass", 255);
        folder.blocks = {{"artb", FillBlock(artboard)}};
        const Layer inner = Overlay(3, 8);  // reaches past the canvas, and so past the board
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({"artboard", rgb, {Backdrop(3, 8), GroupEnd(), inner, folder}}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        std::vector<Bytes> solid;
        for (const int value : colour) {
            solid.push_back(Bytes(static_cast<std::size_t>(board.Width() * board.Height()), static_cast<std::uint8_t>(value)));
        }
        std::vector<Layer> reference = {Backdrop(3, 8)};
        if (type == 4) {
            reference.push_back(PixelLayer(board.top, board.left, static_cast<std::int32_t>(board.Height()),
                                           static_cast<std::int32_t>(board.Width()), solid));
        }
        reference.push_back(inner);
        const LoadedPicture inside = LoadPicture(WithoutRealComposite({"inside", rgb, reference}));
        const LoadedPicture outside = LoadPicture(WithoutRealComposite({"outside", rgb, {Backdrop(3, 8)}}));
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const bool in = y >= board.top && y < board.bottom && x >= board.left && x < board.right;
                ASSERT_EQ(ours.picture.At(x, y), (in ? inside : outside).picture.At(x, y))
                    << "background type " << type << " at " << x << ", " << y;
            }
        }
    }
}

DescriptorWriter PatternSettings(const std::string& id)
{
    DescriptorWriter pattern;
    pattern.Text("Idnt", id);
    DescriptorWriter settings;
    settings.Object("Ptrn", "Ptrn", pattern).Units("Scl ", "#Prc", 100.0);
    return settings;
}

// A pattern fill saved without pixels tiles its pattern over the canvas
// from its origin, and a pattern overlay tiles it over the layer's shape;
// a fill naming a pattern the document does not hold draws nothing.
TEST(FillPaints, PatternsTileFromTheCanvasOrigin)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const int width = 3;
    const int height = 2;
    const std::vector<std::array<int, 3>> pixels = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250},
                                                    {200, 200, 20}, {20, 200, 200}, {90, 90, 90}};
    const Bytes patterns = PatternBlock("a-pattern-id", width, height, pixels);
    const auto tile = [&](int x, int y) {
        const std::array<int, 3>& pixel = pixels[static_cast<std::size_t>((y % height) * width + x % width)];
        return RGB(pixel[0], pixel[1], pixel[2]);
    };
    Layer fill;  // no pixels: an empty rectangle
    fill.blocks = {{"PtFl", FillBlock(PatternSettings("a-pattern-id"))}};
    const LoadedPicture filled =
        LoadPicture(WithoutRealComposite({"pattern fill", rgb, {Backdrop(3, 8), fill}}, patterns));
    ASSERT_TRUE(filled.fromLayers) << filled.problem;
    for (int y = 0; y < kCaseHeight; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
            ASSERT_EQ(filled.picture.At(x, y), tile(x, y)) << x << ", " << y;
        }
    }
    Layer layer = PixelLayer(5, 7, 9, 13, ColourPlanes(3, 13, 9, 8, 3));
    DescriptorWriter overlay = PatternSettings("a-pattern-id");
    overlay.Flag("enab", true).Enum("Md  ", "BlnM", "Nrml").Units("Opct", "#Prc", 100.0);
    DescriptorWriter effects;
    effects.Flag("masterFXSwitch", true).Object("patternFill", "patternFill", overlay);
    layer.blocks = {{"lfx2", EffectsBlock(effects)}};
    const LoadedPicture overlaid =
        LoadPicture(WithoutRealComposite({"pattern overlay", rgb, {Backdrop(3, 8), layer}}, patterns));
    const LoadedPicture backdrop = LoadPicture(WithoutRealComposite({"backdrop", rgb, {Backdrop(3, 8)}}));
    ASSERT_TRUE(overlaid.fromLayers) << overlaid.problem;
    for (int y = 0; y < kCaseHeight; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
            const bool inside = y >= 5 && y < 14 && x >= 7 && x < 20;
            ASSERT_EQ(overlaid.picture.At(x, y), inside ? tile(x, y) : backdrop.picture.At(x, y)) << x << ", " << y;
        }
    }
    Layer missing;
    missing.blocks = {{"PtFl", FillBlock(PatternSettings("another-id"))}};
    const LoadedPicture none =
        LoadPicture(WithoutRealComposite({"missing", rgb, {Backdrop(3, 8), missing}}, patterns));
    ASSERT_TRUE(none.fromLayers) << none.problem;
    EXPECT_EQ(none.picture, backdrop.picture);
}

}  // namespace
