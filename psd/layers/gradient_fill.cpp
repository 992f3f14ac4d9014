// Gradient stops sampled into a table, and each pixel's place along the
// gradient.
//
// What Photoshop's composites show (the gradient overlays and fills of the
// shared test files, fitted pixel by pixel):
// - An overlay's box is the bounds of the layer's pixels of at least half
//   coverage (content_bounds.h), past the canvas where the layer reaches
//   beyond it (psd-tools' clipping-mask2, a polygon from 40 rows above the
//   canvas to 10 below, its overlay fading to its top: within 1 level so,
//   up to 7 off over the bounds cut to the canvas); a fill layer's the
//   canvas.
// - Each pixel takes the gradient's value at its top left corner, not at
//   its centre: a glyph's 135 degree overlay comes within 1 level so, 5
//   levels off sampled at the centres.
// - A linear gradient runs through the centre of its box along its angle
//   over the length of that line inside the box; reflected, radial and
//   diamond gradients reach their last stop at half that length. The
//   gradient's ends (or its centre and end) are then cut down to whole
//   pixels, which the 4 x 4 files show: "reflected, 30 degrees" there is
//   drawn as from (2, 2) to (4, 0), at 45 degrees.
// - Between two stops, with the gradient's smoothness at 100%, the colour
//   follows a Catmull-Rom spline through the stops, the first and last
//   doubled: between just two it is a cubic whose slope at either stop is
//   half the straight line's, the average of the straight line and
//   smoothstep (within 1 level on the 8-bit files); with a third stop the
//   middle of a run is (8 a + 9 b - c) / 16, which the grey, CMYK and Lab
//   documents' three-stop fills show to the 16-bit level, kept between the
//   run's two stops (where the spline would overshoot them, those fills
//   hold the stop's own value). The smoothness scales the departure from
//   the line.
// - The classic method mixes the RGB values as stored; the perceptual one
//   mixes in Oklab (within 1 level), the linear one in linear light.
// - In grey, CMYK and Lab documents the stops are in the document's own
//   colours and mix as the document stores them (grey and CMYK inverted,
//   1 for no ink; Lab's lightness and a, b as their stored fractions: a
//   and b of 0 are 128 of 255 in 8-bit documents but 32768 of 65535 in
//   16-bit ones, as the 16-bit Lab fill's stops show to the level).

#include "psd/layers/gradient_fill.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "psd/colour_modes.h"
#include "psd/layers/action_descriptor.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLocations = 4096.0;  // the stops' locations run 0..4096

using ColourStop = GradientStop;
using Method = GradientMethod;

double SrgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

void ToOklab(const double (&rgb)[3], double (&lab)[3])
{
    const double r = SrgbToLinear(rgb[0]);
    const double g = SrgbToLinear(rgb[1]);
    const double b = SrgbToLinear(rgb[2]);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    lab[0] = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    lab[1] = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    lab[2] = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
}

void FromOklab(const double (&lab)[3], double (&rgb)[3])
{
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3.0);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3.0);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3.0);
    rgb[0] = LinearToSrgb(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s);
    rgb[1] = LinearToSrgb(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s);
    rgb[2] = LinearToSrgb(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
}

// The stop's colour as 0..1 RGB ('RGBC': 0..255, or 0..1 under the float
// keys newer versions write).
bool ReadStopColour(const DescriptorItem* colour, double (&rgb)[3])
{
    if (colour == nullptr || colour->type != DescriptorItem::Type::kObject || colour->value != "RGBC") {
        return false;
    }
    const char* const kBytes[3] = {"Rd  ", "Grn ", "Bl  "};
    const char* const kFloats[3] = {"redFloat", "greenFloat", "blueFloat"};
    for (int k = 0; k < 3; ++k) {
        const double value = colour->Find(kBytes[k]) != nullptr ? colour->NumberOf(kBytes[k], -1.0) / 255.0
                                                                : colour->NumberOf(kFloats[k], -1.0);
        if (!(value >= -0.01 && value <= 1.01)) {  // NaN fails too
            return false;
        }
        rgb[k] = std::clamp(value, 0.0, 1.0);
    }
    return true;
}

// A grey or CMYK stop's inks ('Grsc', 'CMYC': percentages) as the document
// stores them, 1 for no ink; a Lab stop ('LbCl') as the stored fractions of
// lightness (0..100) and a, b (-128..127) in a document of `depth` bits. The
// document's colour mode names the one kind of stop drawn; false for any
// other.
bool ReadDocumentStopColour(const DescriptorItem* colour, int colourMode, int depth, double (&value)[4])
{
    if (colour == nullptr || colour->type != DescriptorItem::Type::kObject) {
        return false;
    }
    const auto read = [&](const char* key, double low, double high, double& out) {
        const double number = colour->NumberOf(key, low - 1.0);
        if (!(number >= low - 0.01 && number <= high + 0.01)) {  // NaN fails too
            return false;
        }
        out = std::clamp(number, low, high);
        return true;
    };
    if (colourMode == kGreyscale && colour->value == "Grsc") {
        if (!read("Gry ", 0.0, 100.0, value[0])) {
            return false;
        }
        value[0] = 1.0 - value[0] / 100.0;
        return true;
    }
    if (colourMode == kCmyk && colour->value == "CMYC") {
        const char* const kInks[4] = {"Cyn ", "Mgnt", "Ylw ", "Blck"};
        for (int k = 0; k < 4; ++k) {
            if (!read(kInks[k], 0.0, 100.0, value[k])) {
                return false;
            }
            value[k] = 1.0 - value[k] / 100.0;
        }
        return true;
    }
    if (colourMode == kLab && colour->value == "LbCl") {
        if (!read("Lmnc", 0.0, 100.0, value[0]) || !read("A   ", -128.0, 127.0, value[1]) ||
            !read("B   ", -128.0, 127.0, value[2])) {
            return false;
        }
        const double scale = depth == 16 ? 256.0 / 65535.0 : 1.0 / 255.0;
        value[0] /= 100.0;
        value[1] = (value[1] + 128.0) * scale;
        value[2] = (value[2] + 128.0) * scale;
        return true;
    }
    return false;
}

// A stop's location and midpoint, clamped to what Photoshop lets a user set.
bool ReadPlace(const DescriptorItem& stop, ColourStop& out)
{
    const double location = stop.NumberOf("Lctn", -1.0);
    const double midpoint = stop.NumberOf("Mdpn", 50.0);
    if (!std::isfinite(location) || !std::isfinite(midpoint)) {
        return false;
    }
    out.location = std::clamp(location, 0.0, kLocations) / kLocations;
    out.midpoint = std::clamp(midpoint, 1.0, 99.0) / 100.0;
    return true;
}

// The stops of a list, each read by `value`; sorted by location, keeping
// the file's order among stops at one place.
template <typename F>
bool ReadStops(const DescriptorItem* list, F value, std::vector<ColourStop>& stops)
{
    if (list == nullptr || list->type != DescriptorItem::Type::kList || list->children.empty() ||
        list->children.size() > CGradientPaint::kMaxStops) {
        return false;
    }
    for (const DescriptorItem& item : list->children) {
        ColourStop stop;
        if (item.type != DescriptorItem::Type::kObject || !ReadPlace(item, stop) || !value(item, stop)) {
            return false;
        }
        stops.push_back(stop);
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const ColourStop& a, const ColourStop& b) { return a.location < b.location; });
    return true;
}

// How far along the run from one stop to the next (0..1) the mix has gone
// at `s`, the midpoint's place taking it halfway.
double Along(double s, double midpoint)
{
    return s < midpoint ? 0.5 * s / midpoint : 0.5 + 0.5 * (s - midpoint) / (1.0 - midpoint);
}

// The stops' values (`channels` of them) at position t into `out`.
void Evaluate(const std::vector<ColourStop>& stops, int channels, double t, double smooth, double* out)
{
    if (t <= stops.front().location) {
        std::copy(stops.front().value, stops.front().value + channels, out);
        return;
    }
    if (t >= stops.back().location) {
        std::copy(stops.back().value, stops.back().value + channels, out);
        return;
    }
    std::size_t next = 1;
    while (next < stops.size() && stops[next].location < t) {
        ++next;
    }
    const ColourStop& a = stops[next - 1];
    const ColourStop& b = stops[next];
    const ColourStop& before = stops[next >= 2 ? next - 2 : 0];
    const ColourStop& after = stops[std::min(next + 1, stops.size() - 1)];
    const double span = b.location - a.location;
    const double s = Along(span > 0.0 ? (t - a.location) / span : 1.0, b.midpoint);
    // The cubic Hermite weights, the slopes at the stops those of the
    // Catmull-Rom spline through the stops before and after.
    const double s2 = s * s;
    const double s3 = s2 * s;
    const double h00 = 2.0 * s3 - 3.0 * s2 + 1.0;
    const double h10 = s3 - 2.0 * s2 + s;
    const double h01 = 1.0 - h00;
    const double h11 = s3 - s2;
    for (int k = 0; k < channels; ++k) {
        const double line = a.value[k] + (b.value[k] - a.value[k]) * s;
        const double curve = h00 * a.value[k] + h01 * b.value[k] + h10 * 0.5 * (b.value[k] - before.value[k]) +
                             h11 * 0.5 * (after.value[k] - a.value[k]);
        const double low = std::min(a.value[k], b.value[k]);
        const double high = std::max(a.value[k], b.value[k]);
        out[k] = line + smooth * (std::clamp(curve, low, high) - line);
    }
}

// The angle's unit, '#Ang' degrees as Photoshop writes it.
bool ReadNumber(const DescriptorItem& settings, const char* key, double fallback, double& out)
{
    out = settings.NumberOf(key, fallback);
    return std::isfinite(out);
}

}  // namespace

bool CGradientPaint::Read(const DescriptorItem& settings, const PaintBox& box, int colourMode, int depth)
{
    m_table.clear();
    const DescriptorItem* gradient = settings.Find("Grad");
    if (gradient == nullptr || gradient->type != DescriptorItem::Type::kObject) {
        return false;
    }
    const std::string_view form = gradient->EnumOf("GrdF");
    if (!form.empty() && form != "CstS") {
        return false;  // noise gradients are not drawn
    }
    const std::string_view method = settings.EnumOf("gs99");
    const Method mix = method == "Perc" ? Method::kPerceptual
                       : method == "Lnr " ? Method::kLinear
                                          : Method::kClassic;
    double smoothness = 0.0;
    if (!ReadNumber(*gradient, "Intr", kLocations, smoothness)) {
        return false;
    }
    const double smooth = std::clamp(smoothness, 0.0, kLocations) / kLocations;
    if (colourMode != kRgb && colourMode != kGreyscale && colourMode != kCmyk && colourMode != kLab) {
        return false;
    }
    if (colourMode != kRgb && mix != Method::kClassic) {
        return false;  // only the RGB documents show how these mix
    }
    m_planes = colourMode == kCmyk ? 4 : colourMode == kGreyscale ? 1 : 3;
    std::vector<ColourStop> colours;
    std::vector<ColourStop> opacities;
    const auto colourOf = [colourMode, depth](const DescriptorItem& item, ColourStop& stop) {
        if (colourMode != kRgb) {
            return ReadDocumentStopColour(item.Find("Clr "), colourMode, depth, stop.value);
        }
        double rgb[3];
        if (!ReadStopColour(item.Find("Clr "), rgb)) {
            return false;
        }
        std::copy(rgb, rgb + 3, stop.value);
        return true;
    };
    const auto opacityOf = [](const DescriptorItem& item, ColourStop& stop) {
        const double percent = item.NumberOf("Opct", 100.0);
        if (!(percent >= 0.0 && percent <= 100.0)) {
            return false;
        }
        stop.value[0] = percent / 100.0;
        return true;
    };
    if (!ReadStops(gradient->Find("Clrs"), colourOf, colours)) {
        return false;
    }
    if (gradient->Find("Trns") != nullptr) {
        if (!ReadStops(gradient->Find("Trns"), opacityOf, opacities)) {
            return false;
        }
    } else {
        ColourStop opaque;
        opaque.value[0] = 1.0;
        opacities.push_back(opaque);
    }

    const std::string_view type = settings.EnumOf("Type");
    if (type.empty() || type == "Lnr ") {
        m_shape = Shape::kLinear;
    } else if (type == "Rdl ") {
        m_shape = Shape::kRadial;
    } else if (type == "Angl") {
        m_shape = Shape::kAngle;
    } else if (type == "Rflc") {
        m_shape = Shape::kReflected;
    } else if (type == "Dmnd") {
        m_shape = Shape::kDiamond;
    } else {
        return false;
    }
    double degrees = 0.0;
    double scale = 100.0;
    if (!ReadNumber(settings, "Angl", 90.0, degrees) || !ReadNumber(settings, "Scl ", 100.0, scale)) {
        return false;
    }
    double offsetX = 0.0;
    double offsetY = 0.0;
    if (const DescriptorItem* offset = settings.Find("Ofst")) {
        if (!ReadNumber(*offset, "Hrzn", 0.0, offsetX) || !ReadNumber(*offset, "Vrtc", 0.0, offsetY)) {
            return false;
        }
    }
    // Photoshop offers scales of 10% to 150% and offsets within the box;
    // a file may say anything, and is drawn within bounds.
    scale = std::clamp(scale, 1.0, 1000.0) / 100.0;
    offsetX = std::clamp(offsetX, -1000.0, 1000.0) / 100.0;
    offsetY = std::clamp(offsetY, -1000.0, 1000.0) / 100.0;
    m_reverse = settings.FlagOf("Rvrs", false);
    m_angle = std::fmod(degrees, 360.0) * kPi / 180.0;
    m_ux = std::cos(m_angle);
    m_uy = -std::sin(m_angle);
    const double width = std::max(1.0, box.right - box.left);
    const double height = std::max(1.0, box.bottom - box.top);
    m_centreX = (box.left + box.right) / 2.0 + offsetX * width;
    m_centreY = (box.top + box.bottom) / 2.0 + offsetY * height;
    // The line through the centre at the angle, inside the box.
    const double alongX = std::abs(m_ux) > 1e-9 ? width / std::abs(m_ux) : 1e300;
    const double alongY = std::abs(m_uy) > 1e-9 ? height / std::abs(m_uy) : 1e300;
    const double length = std::min(alongX, alongY) * scale;
    // Photoshop places the gradient's two ends on whole pixels, cutting
    // the fractions off: a reflected gradient at 30 degrees over a 4 x 4
    // canvas runs from its centre (2, 2) to (4, 0.85), drawn as to (4, 0),
    // which is the 45 degree gradient its 4 x 4 files show.
    const bool fromCentre = m_shape != Shape::kLinear;
    // A thousandth of a pixel over the cut keeps an end that lies on a whole
    // pixel there, though the angle's cosine or sine is not exactly 0 or 1
    // and a shape's bounds come from a path's 8.24 fixed-point fractions of
    // the canvas (274 of 530 pixels reads as 273.99998).
    const auto whole = [](double v) { return std::floor(v + 1e-3); };
    const double startX = whole(fromCentre ? m_centreX : m_centreX - m_ux * length / 2.0);
    const double startY = whole(fromCentre ? m_centreY : m_centreY - m_uy * length / 2.0);
    const double endX = whole(m_centreX + m_ux * length / 2.0);
    const double endY = whole(m_centreY + m_uy * length / 2.0);
    const double runX = endX - startX;
    const double runY = endY - startY;
    const double run = std::sqrt(runX * runX + runY * runY);
    if (run >= 1.0 && std::isfinite(run)) {
        m_ux = runX / run;
        m_uy = runY / run;
        m_angle = std::atan2(-m_uy, m_ux);
        m_centreX = fromCentre ? startX : (startX + endX) / 2.0;
        m_centreY = fromCentre ? startY : (startY + endY) / 2.0;
        m_length = fromCentre ? 2.0 * run : run;
    } else {
        m_length = std::max(1e-3, length);
    }

    SampleGradient(std::move(colours), opacities, mix, smooth, kSteps, m_table, m_planes);
    return true;
}

void SampleGradient(std::vector<GradientStop> colours, const std::vector<GradientStop>& opacities,
                    GradientMethod mix, double smooth, int steps, std::vector<float>& table, int planes)
{
    if (planes != 3) {
        mix = Method::kClassic;  // the document's own values, mixed as stored
    }
    for (GradientStop& stop : colours) {
        const double rgb[3] = {stop.value[0], stop.value[1], stop.value[2]};
        if (mix == Method::kPerceptual) {
            double lab[3];
            ToOklab(rgb, lab);
            std::copy(lab, lab + 3, stop.value);
        } else {
            for (int k = 0; k < 3; ++k) {
                stop.value[k] = mix == Method::kLinear ? SrgbToLinear(rgb[k]) : rgb[k];
            }
        }
    }
    const std::size_t entrySize = static_cast<std::size_t>(planes) + 1;
    table.resize(static_cast<std::size_t>(steps) * entrySize);
    for (int i = 0; i < steps; ++i) {
        const double t = static_cast<double>(i) / (steps - 1);
        double value[4] = {0.0, 0.0, 0.0, 0.0};
        Evaluate(colours, planes, t, smooth, value);
        double mixed[4] = {value[0], value[1], value[2], value[3]};
        if (mix == Method::kPerceptual) {
            const double lab[3] = {value[0], value[1], value[2]};
            double rgb[3];
            FromOklab(lab, rgb);
            std::copy(rgb, rgb + 3, mixed);
        } else if (mix == Method::kLinear) {
            for (int k = 0; k < 3; ++k) {
                mixed[k] = LinearToSrgb(value[k]);
            }
        }
        double opacity = 1.0;
        Evaluate(opacities, 1, t, smooth, &opacity);
        float* entry = &table[static_cast<std::size_t>(i) * entrySize];
        for (int k = 0; k < planes; ++k) {
            entry[k] = static_cast<float>(std::clamp(mixed[k], 0.0, 1.0));
        }
        entry[planes] = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    }
}

double CGradientPaint::Position(int x, int y) const
{
    const double dx = x - m_centreX;
    const double dy = y - m_centreY;
    const double along = dx * m_ux + dy * m_uy;
    const double across = dx * -m_uy + dy * m_ux;
    const double half = m_length / 2.0;
    switch (m_shape) {
        case Shape::kLinear:
            return along / m_length + 0.5;
        case Shape::kReflected:
            return std::abs(along) / half;
        case Shape::kRadial:
            return std::sqrt(dx * dx + dy * dy) / half;
        case Shape::kDiamond:
            return (std::abs(along) + std::abs(across)) / half;
        case Shape::kAngle: {
            // Counter-clockwise from the gradient's angle, y up.
            const double turn = std::atan2(-dy, dx) - m_angle;
            const double share = turn / (2.0 * kPi);
            return share - std::floor(share);
        }
    }
    return 0.0;
}

const float* CGradientPaint::At(double t) const
{
    t = std::clamp(t, 0.0, 1.0);  // NaN stays NaN: caught below
    if (m_reverse) {
        t = 1.0 - t;
    }
    const double scaled = t * (kSteps - 1) + 0.5;
    const int index = scaled >= 0.0 && scaled < kSteps ? static_cast<int>(scaled) : 0;
    return &m_table[static_cast<std::size_t>(index) * static_cast<std::size_t>(m_planes + 1)];
}

void CGradientPaint::PaintRow(int x, int y, int width, int planes, float* const* colour, float* alpha) const
{
    for (int i = 0; i < width; ++i) {
        const float* entry = At(Position(x + i, y));
        for (int k = 0; k < planes && k < m_planes; ++k) {
            colour[k][i] = entry[k];
        }
        alpha[i] = entry[m_planes];
    }
}
