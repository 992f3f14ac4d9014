// Composing works on bands of rows: each worker holds, for one band, the
// document's planes (premultiplied by alpha) at each depth of group nesting,
// the decoded rows of the layer it draws, and one row of the layer's colour
// and coverage. No buffer the size of a layer or of the picture is made; the
// layers' rows are read or decoded at their place in the file for each band.

#include "psd/layers/layer_compose.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/os/thread_count.h"
#include "platform/pixel_store.h"
#include "psd/colour/band_canvas.h"
#include "psd/colour/colour_tables.h"
#include "psd/colour/lab_colour_cache.h"
#include "psd/colour/pixel_renderer.h"
#include "psd/colour_modes.h"
#include "psd/decode/band_plan.h"
#include "psd/decode/band_workers.h"
#include "psd/decode/sample_layout.h"
#include "psd/file_sized_memory.h"
#include "psd/layers/action_descriptor.h"
#include "psd/layers/adjustment_layers.h"
#include "psd/layers/artboards.h"
#include "psd/layers/blend_modes.h"
#include "psd/layers/composition_work.h"
#include "psd/layers/content_bounds.h"
#include "psd/layers/effect_planes.h"
#include "psd/layers/fill_paints.h"
#include "psd/layers/gradient_fill.h"
#include "psd/layers/layer_channels.h"
#include "psd/layers/layer_effects.h"
#include "psd/layers/layer_records.h"
#include "psd/layers/layer_tree.h"
#include "psd/layers/pattern_fill.h"

namespace {

// The floats of one band's plane: a band of a few rows stays in a core's
// second-level cache while its layers are blended into it, and each band
// reads a channel's rows in one read (under Wine every read is a costly
// system call: bands half this size took twice as long there).
constexpr std::int64_t kBandPlaneFloats = 32 * 1024;
constexpr int kMaxPlanes = 4;
// The rows a worker keeps for a layer's shaped effects, after those of its
// colour, coverage, overlay and paints (see DrawWithEffects and DrawStrokes).
constexpr int kEffectRowSlots = 19;

bool Empty(const LayerRect& rect)
{
    return rect.top >= rect.bottom || rect.left >= rect.right;
}

// The rectangles' common part; an empty one where they have none.
LayerRect Intersection(const LayerRect& a, const LayerRect& b)
{
    const LayerRect both{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                         std::min(a.right, b.right)};
    return Empty(both) ? LayerRect{} : both;
}

// The least rectangle holding both; an empty one counts for nothing.
LayerRect Union(const LayerRect& a, const LayerRect& b)
{
    if (Empty(a)) {
        return Empty(b) ? LayerRect{} : b;
    }
    if (Empty(b)) {
        return a;
    }
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

// How a colour mode's planes are composed.
struct ModeRules {
    int planes = 0;
    int sampleBytes = 1;
    bool normalOnly = false;  // modes other than normal blend as normal
    bool indexed = false;     // samples are colour table indices: a pixel is covered or not
    float white[kMaxPlanes] = {1.0f, 1.0f, 1.0f, 1.0f};
};

bool RulesOf(const PsdHeaderFields& header, const ColourTableBlock& colourData, ModeRules& rules)
{
    if (header.depth != 8 && header.depth != 16) {
        return false;
    }
    rules.sampleBytes = header.depth / 8;
    rules.planes = PlanesDrawn(header);
    switch (header.colourMode) {
        case kRgb:
        case kGreyscale:
        case kDuotone:
        case kCmyk:
        case kMultichannel:
            break;
        case kLab:
            rules.normalOnly = true;
            // Lab's white: full lightness, a and b at their zero.
            rules.white[1] = rules.white[2] = header.depth == 8 ? 128.0f / 255.0f : 32768.0f / 65535.0f;
            break;
        case kIndexed: {
            if (header.depth != 8 || colourData.length != 768) {
                return false;
            }
            rules.normalOnly = true;
            rules.indexed = true;
            // Where no layer covers the picture, the table's whitest colour.
            int whitest = 0;
            int best = -1;
            for (int index = 0; index < 256; ++index) {
                const int sum =
                    colourData.At(index) + colourData.At(256 + index) + colourData.At(512 + index);
                if (sum > best) {
                    best = sum;
                    whitest = index;
                }
            }
            rules.white[0] = static_cast<float>(whitest) / 255.0f;
            break;
        }
        default:
            return false;
    }
    return header.channels >= (header.colourMode == kCmyk ? 4 : rules.planes);
}

// A layer (or a group's folder record) ready to draw.
struct PreparedLayer {
    CLayerChannel colour[kMaxPlanes];
    bool hasColour[kMaxPlanes] = {false, false, false, false};
    CLayerChannel alpha;
    bool hasAlpha = false;
    CLayerChannel mask;  // the pixel mask
    bool hasPixelMask = false;
    float maskDefault = 1.0f;
    float maskDensity = 1.0f;
    CLayerChannel vectorMask;  // a vector mask's rendering
    bool hasVectorMask = false;
    float vectorMaskDefault = 1.0f;
    float vectorMaskDensity = 1.0f;
    bool hasMask = false;  // either of them
    // Channel -2 beside a real user mask renders both masks together; with
    // a density below full on either, the two are told apart (see
    // BothMasksRow).
    bool bothMasksRendered = false;
    // What the layer draws on: its rectangle inside the canvas and, for a
    // clipped layer, inside what its base covers; for a group, the union of
    // what its layers draw on. Nothing outside it is read, cleared or blended.
    LayerRect area;
    bool readTwice = false;  // in a pass-through group with layers clipped to it
    // An adjustment layer: what lies below it adjusted, through its masks.
    bool isAdjustment = false;
    // A layer that knocks out the layers below it in its group (see
    // DrawKnockoutRow), and its fill opacity.
    bool knockout = false;
    float knockoutFill = 1.0f;
    Adjustment adjustment;
    // A colour overlay over its pixels (see BlendWithOverlay), and the
    // fill opacity its pixels are drawn at beneath it.
    bool hasOverlay = false;
    BlendMode overlayMode = BlendMode::kNormal;
    float overlayColour[kMaxPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    float overlayOpacity = 0.0f;
    bool overlayInterior = false;  // blended with its pixels, see OverlayInterior
    // A solid colour fill without stored pixels, drawn from its setting
    // over the canvas through its masks.
    bool hasSolid = false;
    float solidColour[kMaxPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A gradient or pattern fill without stored pixels, painted over the
    // canvas through its masks; and the paint of a gradient or pattern
    // overlay, drawn as a colour overlay is with the paint's colours.
    std::shared_ptr<const CLayerPaint> fillPaint;
    std::shared_ptr<const CLayerPaint> overlayPaint;
    // An artboard's group: its layers show only inside its rectangle, over
    // its background where it has one.
    bool isArtboard = false;
    bool artboardFilled = false;
    LayerRect artboardRect;
    float artboardColour[kMaxPlanes] = {1.0f, 1.0f, 1.0f, 1.0f};
    float fill = 1.0f;
    // Shadows, glows and strokes, drawn over `drawArea` (the area and what
    // they reach) from planes made before the bands; the layer's shape is
    // read for them through `shapeSource`'s own channels.
    std::unique_ptr<ShapedEffects> shaped;
    std::unique_ptr<PreparedLayer> shapeSource;
    LayerRect drawArea;
    BlendMode mode = BlendMode::kNormal;
    float opacity = 1.0f;      // with fill opacity, for the layer's own pixels
    float baseOpacity = 1.0f;  // without it, for the layers clipped to this one

    // Calls f on each of the layer's channels: colour, alpha, the masks.
    template <typename F>
    void ForEachChannel(F f) const
    {
        for (const CLayerChannel& channel : colour) {
            f(channel);
        }
        f(alpha);
        f(mask);
        f(vectorMask);
    }
};

// The work a layer's colour overlay adds to each pixel it draws: its blend,
// and the fade by the layer's opacity.
std::uint64_t OverlayWork(const PreparedLayer& layer)
{
    return layer.hasOverlay ? BlendWorkPerPixel(layer.overlayMode) + 1 : 0;
}

// The work a layer's shaped effects add to each pixel of its draw area:
// each effect's blend and the reading of its plane, and the fade.
std::uint64_t EffectsWork(const PreparedLayer& layer)
{
    if (layer.shaped == nullptr) {
        return 0;
    }
    const LayerEffects& settings = layer.shaped->settings;
    std::uint64_t work = 2;
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        work += BlendWorkPerPixel(settings.dropShadows[i].mode) + 2;
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        work += BlendWorkPerPixel(settings.innerShadows[i].mode) + 2;
    }
    for (int i = 0; i < settings.strokeCount; ++i) {
        work += BlendWorkPerPixel(settings.strokes[i].mode) + 2;
    }
    for (const GlowEffect* glow : {&settings.outerGlow, &settings.innerGlow}) {
        work += glow->enabled ? BlendWorkPerPixel(glow->mode) + 2 : 0;
    }
    work += settings.satin.enabled ? BlendWorkPerPixel(settings.satin.mode) + 2 : 0;
    if (settings.bevel.enabled) {
        work += BlendWorkPerPixel(settings.bevel.highlightMode) + BlendWorkPerPixel(settings.bevel.shadowMode) + 4;
    }
    return work;
}

// The work the paints of a fill layer and an overlay add to each pixel.
std::uint64_t PaintWork(const PreparedLayer& layer)
{
    return (layer.fillPaint != nullptr ? layer.fillPaint->WorkPerPixel() + 1 : 0) +
           (layer.overlayPaint != nullptr ? layer.overlayPaint->WorkPerPixel() + 1 : 0);
}

// The work a knockout layer adds to each pixel it draws: what its group
// started from kept, and its blend onto that mixed in.
std::uint64_t KnockoutWork(const PreparedLayer& layer, BlendMode mode)
{
    return layer.knockout ? 2 + BlendWorkPerPixel(mode) : 0;
}

// One worker's band buffers, charged to the memory budget.
struct WorkerBuffers {
    WorkerBuffers(std::int64_t levelFloats, std::int64_t clipFloats, std::int64_t decodedBytes,
                  std::int64_t rowFloats, std::int64_t sampleBytes)
        : levels(levelFloats * 4),
          clip(clipFloats * 4),
          decoded(decodedBytes),
          row(rowFloats * 4),
          samples(sampleBytes)
    {
    }
    CFileSizedBuffer levels;
    CFileSizedBuffer clip;
    CFileSizedBuffer decoded;
    CFileSizedBuffer row;
    CFileSizedBuffer samples;
    CChannelScratch scratch;
    std::unique_ptr<CLabColourCache> lab;
    std::uint64_t work = 0;  // in the units of composition_work.h
    BandTurn turn;           // the band being composed
    // While a pass-through group that is a clipping base is composed onto
    // what lies below it: the level its layers are drawn into, and the
    // coverage they have drawn there so far (see OwnCoverage).
    int ownLevel = -1;
    float* ownCoverage = nullptr;
    // While a group with knockout layers is composed: the level its layers
    // are drawn into, and what that level held when the group started there
    // (made only for documents with knockout layers).
    int knockoutLevel = -1;
    std::unique_ptr<CFileSizedBuffer> knockoutBase;
};

// The end of the run of `node`'s children that starts at `base`: the base
// and the layers clipped to it, which follow it.
std::size_t ClippingRunEnd(const LayerNode& node, const LayerSectionInfo& section, std::size_t base)
{
    std::size_t end = base + 1;
    while (end < node.children.size() && !node.children[end].group &&
           section.layers[static_cast<std::size_t>(node.children[end].record)].clipped) {
        ++end;
    }
    return end;
}

class CComposer {
   public:
    CComposer(const CLayerBytes& file, const PsdHeaderFields& header, const ColourTableBlock& colourData,
              const ModeRules& rules, const LayerSectionInfo& section, const LayerNode& tree,
              const PreparedLayer* prepared, int depth)
        : m_file(file),
          m_header(header),
          m_colourData(colourData),
          m_rules(rules),
          m_section(section),
          m_tree(tree),
          m_prepared(prepared),
          m_depth(depth),
          m_width(header.width),
          m_height(header.height)
    {
        for (std::size_t i = 0; i < section.layers.size(); ++i) {
            m_hasKnockout = m_hasKnockout || prepared[i].knockout;
        }
        const std::int64_t rows = kBandPlaneFloats / std::max<std::int64_t>(1, m_width);
        m_bandRows = static_cast<int>(std::clamp<std::int64_t>(rows, 1, m_height));
    }

    int BandRows() const { return m_bandRows; }
    int Bands() const { return static_cast<int>((std::int64_t{m_height} + m_bandRows - 1) / m_bandRows); }
    void SetBands(const BandPlan& plan) { m_bandRows = plan.rows; }
    // Where the caller keeps the picture's transparency: the coverage the
    // colours were flattened with, 8 bits a pixel, rows top first.
    void SetCoverageOut(std::uint8_t* coverage) { m_coverage = coverage; }

    std::unique_ptr<WorkerBuffers> MakeWorker() const
    {
        const std::int64_t plane = std::int64_t{m_bandRows} * m_width;
        const int planes = m_rules.planes;
        auto worker = std::make_unique<WorkerBuffers>(
            SizeProduct({m_depth + 1, planes + 1, plane}), SizeProduct({m_depth + 2, plane}),
            SizeProduct({planes + 3, plane, m_rules.sampleBytes}),
            SizeProduct({3 * planes + 6 + kEffectRowSlots, m_width}),
            SizeProduct({planes, plane, m_rules.sampleBytes}));
        if (m_header.colourMode == kLab) {
            worker->lab = std::make_unique<CLabColourCache>(LabTable());
        }
        if (m_hasKnockout) {
            worker->knockoutBase = std::make_unique<CFileSizedBuffer>(SizeProduct({planes + 1, plane, 4}));
        }
        return worker;
    }

    // Composes and draws one band; false when its data would not decode.
    // `finished` tells the ZIP streams where the other bands stand.
    bool ComposeBand(WorkerBuffers& worker, const CPixelStore& store, int band, const CBandsFinished& finished)
    {
        const int y0 = band * m_bandRows;
        worker.turn = BandTurn{&finished, y0};
        const int rows = std::min(m_bandRows, m_height - y0);
        ClearLevel(worker, 0);
        if (!ComposeChildren(worker, m_tree, 0, y0, rows)) {
            return false;
        }
        Flatten(worker, rows);
        KeepCoverage(worker, y0, rows);
        const std::int64_t pixels = std::int64_t{rows} * m_width;
        worker.work += static_cast<std::uint64_t>(pixels);
        const std::int64_t planeBytes = pixels * m_rules.sampleBytes;
        DrawSampleRows(store, worker.samples.Data(),
                       SampleLayout::Planar(planeBytes * m_rules.planes, pixels, m_rules.sampleBytes),
                       m_header, m_colourData, y0, rows, worker.lab.get());
        return true;
    }

    // Reads the shape of the layer whose channels `source` holds (its
    // transparency times its masks over its area, 0 elsewhere) into
    // `effects`' shape plane, one band of rows at a time; false when its
    // data would not decode.
    bool ReadShape(std::vector<std::unique_ptr<WorkerBuffers>>& workers, int threads,
                   const PreparedLayer& source, ShapedEffects& effects) const
    {
        const LayerRect& area = source.area;
        const LayerRect rect = effects.ShapeRect(area);
        // A coarse shape where every effect may be made from one: each
        // task then sums the rows of one coarse row.
        const int scale = effects.ShapeScale();
        std::int64_t tasks = 0;
        std::int64_t firstCoarse = 0;
        if (scale > 1) {
            effects.coarseShape.Make(
                rect.left, rect.top, static_cast<std::int32_t>((rect.Width() + scale - 1) / scale),
                static_cast<std::int32_t>((rect.Height() + scale - 1) / scale), 0.0f, scale);
            firstCoarse = (area.top - rect.top) / scale;
            tasks = (area.bottom - 1 - rect.top) / scale - firstCoarse + 1;
        } else {
            effects.shape.Make(rect, area);
            tasks = (area.Height() + m_bandRows - 1) / m_bandRows;
        }
        // On as many threads, unless a ZIP stream gives its rows in order
        // only.
        bool streamed = false;
        source.ForEachChannel(
            [&streamed](const CLayerChannel& channel) { streamed = streamed || channel.Streamed(); });
        const int used =
            streamed
                ? 1
                : static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(1, tasks)));
        while (static_cast<int>(workers.size()) < used) {
            workers.push_back(MakeWorker());
        }
        const float share = 1.0f / static_cast<float>(scale * scale);
        std::atomic<bool> outOfMemory{false};
        const bool read = ParallelFor(used, static_cast<int>(tasks), [&](int index, int task) {
            try {
                WorkerBuffers& worker = *workers[static_cast<std::size_t>(index)];
                worker.turn = BandTurn{};
                int from = area.top + task * m_bandRows;
                int to = std::min(area.bottom, from + m_bandRows);
                float* sums = nullptr;
                if (scale > 1) {
                    const std::int64_t coarse = firstCoarse + task;
                    from = static_cast<int>(std::max<std::int64_t>(area.top, rect.top + coarse * scale));
                    to = static_cast<int>(
                        std::min<std::int64_t>(area.bottom, rect.top + (coarse + 1) * scale));
                    sums = effects.coarseShape.Data() + coarse * effects.coarseShape.Width();
                }
                float* colour[kMaxPlanes];
                for (int k = 0; k < m_rules.planes; ++k) {
                    colour[k] = RowSlot(worker, k);
                }
                float* coverage = RowSlot(worker, m_rules.planes);
                const int offset = area.left - rect.left;
                for (int ya = from; ya < to; ya += m_bandRows) {
                    const int yb = std::min(to, ya + m_bandRows);
                    if (!ReadLayerRows(worker, source, ya, yb)) {
                        return false;
                    }
                    for (int y = ya; y < yb; ++y) {
                        LayerRow(worker, source, ya, y, colour, coverage);
                        if (sums != nullptr) {
                            for (int i = 0; i < area.right - area.left; ++i) {
                                sums[(offset + i) / scale] += coverage[i] * share;
                            }
                            continue;
                        }
                        std::uint8_t* shape = effects.shape.Row(y) + offset;
                        for (int i = 0; i < area.right - area.left; ++i) {
                            shape[i] = static_cast<std::uint8_t>(
                                std::clamp(coverage[i], 0.0f, 1.0f) * 255.0f + 0.5f);
                        }
                    }
                }
                return true;
            } catch (const std::bad_alloc&) {
                outOfMemory.store(true);
                return false;
            }
        });
        if (outOfMemory.load()) {
            throw std::bad_alloc();
        }
        return read;
    }

   private:
    std::int64_t PlaneFloats() const { return std::int64_t{m_bandRows} * m_width; }
    float* Plane(WorkerBuffers& worker, int level, int plane) const
    {
        return reinterpret_cast<float*>(worker.levels.Data()) +
               (std::int64_t{level} * (m_rules.planes + 1) + plane) * PlaneFloats();
    }
    float* ClipPlane(WorkerBuffers& worker, int level) const
    {
        return reinterpret_cast<float*>(worker.clip.Data()) + std::int64_t{level} * PlaneFloats();
    }
    std::uint8_t* DecodedSlot(WorkerBuffers& worker, int slot) const
    {
        return worker.decoded.Data() + std::int64_t{slot} * PlaneFloats() * m_rules.sampleBytes;
    }
    float* RowSlot(WorkerBuffers& worker, int slot) const
    {
        return reinterpret_cast<float*>(worker.row.Data()) + std::int64_t{slot} * m_width;
    }

    void ClearLevel(WorkerBuffers& worker, int level) const
    {
        std::memset(Plane(worker, level, 0), 0,
                    static_cast<std::size_t>(PlaneFloats() * (m_rules.planes + 1)) * sizeof(float));
    }

    // Whether `area` has rows in the band.
    static bool Touches(const LayerRect& area, int y0, int rows)
    {
        return std::max(y0, area.top) < std::min(y0 + rows, area.bottom) && area.left < area.right;
    }

    // One plane's band part of `area`, copied from `from` to `to`.
    void CopyPlaneArea(const float* from, float* to, const LayerRect& area, int y0, int rows) const
    {
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * sizeof(float);
        for (int y = ya; y < yb; ++y) {
            const std::int64_t at = std::int64_t{y - y0} * m_width + area.left;
            std::memcpy(to + at, from + at, bytes);
        }
    }

    // The pixels of `area` in the band, as a count of work.
    static std::uint64_t AreaPixels(const LayerRect& area, int y0, int rows)
    {
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        return ya < yb && area.left < area.right ? static_cast<std::uint64_t>(yb - ya) *
                                                       static_cast<std::uint64_t>(area.right - area.left)
                                                 : 0;
    }

    // The band's part of `area` at `level` made transparent (ClearArea) or
    // a copy of what lies at `from` (CopyArea); one unit of work a pixel.
    void ClearArea(WorkerBuffers& worker, int level, const LayerRect& area, int y0, int rows) const
    {
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        worker.work += AreaPixels(area, y0, rows);
        const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * sizeof(float);
        for (int k = 0; k <= m_rules.planes; ++k) {
            for (int y = ya; y < yb; ++y) {
                std::memset(Plane(worker, level, k) + std::int64_t{y - y0} * m_width + area.left, 0, bytes);
            }
        }
    }
    void CopyArea(WorkerBuffers& worker, int from, int to, const LayerRect& area, int y0, int rows) const
    {
        worker.work += AreaPixels(area, y0, rows);
        for (int k = 0; k <= m_rules.planes; ++k) {
            CopyPlaneArea(Plane(worker, from, k), Plane(worker, to, k), area, y0, rows);
        }
    }

    float Sample(const std::uint8_t* row, std::int64_t i) const
    {
        if (m_rules.sampleBytes == 1) {
            return row[i] * (1.0f / 255.0f);
        }
        return static_cast<float>(row[2 * i] << 8 | row[2 * i + 1]) * (1.0f / 65535.0f);
    }

    // Decodes the rows [ya, yb) of one mask into decoded slot `slot`.
    bool DecodeMaskChannel(WorkerBuffers& worker, const CLayerChannel& mask, int slot, int ya, int yb) const
    {
        const int from = std::max(ya, mask.Top());
        const int to = std::min(yb, mask.Bottom());
        if (from >= to || !mask.Visible()) {
            return true;
        }
        const std::size_t stride = static_cast<std::size_t>(mask.Right() - mask.Left()) *
                                   static_cast<std::size_t>(m_rules.sampleBytes);
        return mask.ReadRows(m_file, from, to - from, DecodedSlot(worker, slot), stride, worker.scratch,
                             worker.turn);
    }

    // Decodes the mask rows of the band's rows [ya, yb) into the last slots.
    bool DecodeMask(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int yb) const
    {
        return (!layer.hasPixelMask || DecodeMaskChannel(worker, layer.mask, m_rules.planes + 1, ya, yb)) &&
               (!layer.hasVectorMask ||
                DecodeMaskChannel(worker, layer.vectorMask, m_rules.planes + 2, ya, yb));
    }

    // One mask's value over columns [xa, xb) of row y, multiplied into `out`.
    void MultiplyMaskRow(WorkerBuffers& worker, const CLayerChannel& mask, float outside, float density,
                         int slot, int ya, int y, int xa, int xb, float* out) const
    {
        // A density below full hides that share of what the mask hides.
        const float keep = 1.0f - density;
        outside = keep + outside * density;
        const bool rowInside = mask.Visible() && y >= mask.Top() && y < mask.Bottom();
        const int from = rowInside ? std::clamp(mask.Left(), xa, xb) : xb;
        const int to = rowInside ? std::clamp(mask.Right(), xa, xb) : xb;
        for (int x = xa; x < from; ++x) {
            out[x - xa] *= outside;
        }
        if (from < to) {
            const std::size_t stride = static_cast<std::size_t>(mask.Right() - mask.Left()) *
                                       static_cast<std::size_t>(m_rules.sampleBytes);
            const int first = std::max(ya, mask.Top());
            const std::uint8_t* row =
                DecodedSlot(worker, slot) + static_cast<std::size_t>(y - first) * stride;
            for (int x = from; x < to; ++x) {
                out[x - xa] *= keep + Sample(row, x - mask.Left()) * density;
            }
        }
        for (int x = std::max(from, to); x < xb; ++x) {
            out[x - xa] *= outside;
        }
    }

    // The masks' value over columns [xa, xb) of row y into `out`.
    void MaskRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, int xa, int xb,
                 float* out) const
    {
        if (layer.bothMasksRendered) {
            BothMasksRow(worker, layer, ya, y, xa, xb, out);
            return;
        }
        std::fill(out, out + (xb - xa), 1.0f);
        if (layer.hasPixelMask) {
            MultiplyMaskRow(worker, layer.mask, layer.maskDefault, layer.maskDensity, m_rules.planes + 1, ya,
                            y, xa, xb, out);
        }
        if (layer.hasVectorMask) {
            MultiplyMaskRow(worker, layer.vectorMask, layer.vectorMaskDefault, layer.vectorMaskDensity,
                            m_rules.planes + 2, ya, y, xa, xb, out);
        }
    }

    // A mask's value at (x, y): its default outside its rectangle.
    float MaskAt(WorkerBuffers& worker, const CLayerChannel& mask, float outside, int slot, int ya, int y,
                 int x) const
    {
        if (!mask.Visible() || y < mask.Top() || y >= mask.Bottom() || x < mask.Left() || x >= mask.Right()) {
            return outside;
        }
        const std::size_t stride = static_cast<std::size_t>(mask.Right() - mask.Left()) *
                                   static_cast<std::size_t>(m_rules.sampleBytes);
        const int first = std::max(ya, mask.Top());
        return Sample(DecodedSlot(worker, slot) + static_cast<std::size_t>(y - first) * stride, x - mask.Left());
    }

    // A real user mask U (channel -3) and the rendering R of it together
    // with the vector mask (channel -2), each with its own density: the
    // vector mask's own value is R / U where U shows anything (where U
    // hides all, the user mask alone decides), and each mask hides its
    // density's share of what it hides, as Photoshop's composites show.
    void BothMasksRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, int xa, int xb,
                      float* out) const
    {
        for (int x = xa; x < xb; ++x) {
            const float user = MaskAt(worker, layer.mask, layer.maskDefault, m_rules.planes + 1, ya, y, x);
            const float both =
                MaskAt(worker, layer.vectorMask, layer.vectorMaskDefault, m_rules.planes + 2, ya, y, x);
            const float vector = user > 0.0f ? std::min(1.0f, both / user) : 1.0f;
            out[x - xa] = (1.0f - layer.maskDensity * (1.0f - user)) * (1.0f - layer.vectorMaskDensity * (1.0f - vector));
        }
    }

    // The overlay's colour over pixels [x, x + width) of row y into the row
    // slots after the layer's colour, coverage and mask rows (`colour`
    // points at them); for a gradient or pattern overlay, also the paint's
    // coverage, which is returned (null for a colour overlay).
    const float* OverlayColourRow(WorkerBuffers& worker, const PreparedLayer& layer, int x, int y, int width,
                                  float** colour) const
    {
        const int planes = m_rules.planes;
        for (int k = 0; k < planes; ++k) {
            colour[k] = RowSlot(worker, planes + 2 + k);
        }
        if (layer.overlayPaint == nullptr) {
            for (int k = 0; k < planes; ++k) {
                std::fill(colour[k], colour[k] + width, layer.overlayColour[k]);
            }
            return nullptr;
        }
        float* alpha = RowSlot(worker, 3 * planes + 5);
        layer.overlayPaint->PaintRow(x, y, width, planes, colour, alpha);
        return alpha;
    }

    // A colour overlay blended with the layer's own colour (`source`, as
    // opaque) in the overlay's mode at its opacity, for a layer whose
    // interior effects blend as a group: the result then draws as the
    // layer's pixels, at its fill opacity.
    void OverlayInterior(WorkerBuffers& worker, const PreparedLayer& layer, float* const* source, int width,
                         int x, int y) const
    {
        const int planes = m_rules.planes;
        float* colour[kMaxPlanes];
        const float* painted = OverlayColourRow(worker, layer, x, y, width, colour);
        float* opaque = RowSlot(worker, 2 * planes + 2);
        float* share = RowSlot(worker, 2 * planes + 3);
        std::fill(opaque, opaque + width, 1.0f);
        std::fill(share, share + width, layer.overlayOpacity);
        if (painted != nullptr) {
            for (int i = 0; i < width; ++i) {
                share[i] *= painted[i];
            }
        }
        BlendRow(layer.overlayMode, planes, source, opaque, colour, share, width, x, y);
    }

    // A layer with a colour overlay, over one row: its pixels blended onto
    // the backdrop at their fill opacity, the overlay's colour blended onto
    // that result in the overlay's mode at the overlay's opacity, both over
    // the layer's shape (`shape`: its transparency and masks), and the
    // whole faded in over the backdrop by `fade`, the layer's opacity. Uses the row
    // slots after the layer's colour, coverage and mask rows.
    void BlendWithOverlay(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode, float fade,
                          float* const* backdrop, float* backdropAlpha, float* const* source,
                          const float* shape, int width, int x, int y) const
    {
        const int planes = m_rules.planes;
        float* colour[kMaxPlanes];
        float* saved[kMaxPlanes + 1];
        const float* painted = OverlayColourRow(worker, layer, x, y, width, colour);
        for (int k = 0; k <= planes; ++k) {
            saved[k] = RowSlot(worker, 2 * planes + 2 + k);
            std::copy(k < planes ? backdrop[k] : backdropAlpha,
                      (k < planes ? backdrop[k] : backdropAlpha) + width, saved[k]);
        }
        float* cover = RowSlot(worker, 3 * planes + 3);
        for (int i = 0; i < width; ++i) {
            cover[i] = shape[i] * layer.fill;
        }
        BlendRow(mode, planes, backdrop, backdropAlpha, source, cover, width, x, y);
        for (int i = 0; i < width; ++i) {
            cover[i] = shape[i] * layer.overlayOpacity * (painted != nullptr ? painted[i] : 1.0f);
        }
        BlendRow(layer.overlayMode, planes, backdrop, backdropAlpha, colour, cover, width, x, y);
        if (fade < 1.0f) {
            for (int k = 0; k <= planes; ++k) {
                float* out = k < planes ? backdrop[k] : backdropAlpha;
                for (int i = 0; i < width; ++i) {
                    out[i] = saved[k][i] + (out[i] - saved[k][i]) * fade;
                }
            }
        }
    }

    // Decodes the layer's channels over its rows [ya, yb) into the decoded
    // slots: colour, transparency, masks.
    bool ReadLayerRows(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int yb) const
    {
        const int planes = m_rules.planes;
        const int count = yb - ya;
        const std::size_t stride = static_cast<std::size_t>(layer.area.right - layer.area.left) *
                                   static_cast<std::size_t>(m_rules.sampleBytes);
        for (int k = 0; k < planes; ++k) {
            if (layer.hasColour[k] && !layer.colour[k].ReadRows(m_file, ya, count, DecodedSlot(worker, k),
                                                                stride, worker.scratch, worker.turn)) {
                return false;
            }
        }
        if (layer.hasAlpha && !layer.alpha.ReadRows(m_file, ya, count, DecodedSlot(worker, planes), stride,
                                                    worker.scratch, worker.turn)) {
            return false;
        }
        return !layer.hasMask || DecodeMask(worker, layer, ya, yb);
    }

    // Row y of the layer (decoded from row ya by ReadLayerRows) over its
    // area's columns: its colour (or its fill's paint) into `source`, its
    // coverage (transparency, or the paint's, times masks) into `coverage`,
    // using the mask and paint row slots.
    void LayerRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, float* const* source,
                  float* coverage) const
    {
        const int planes = m_rules.planes;
        const int xa = layer.area.left;
        const int xb = layer.area.right;
        const int width = xb - xa;
        const std::size_t rowAt = static_cast<std::size_t>(y - ya) * static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(m_rules.sampleBytes);
        float* paintAlpha = RowSlot(worker, 3 * planes + 4);
        if (layer.fillPaint != nullptr) {
            layer.fillPaint->PaintRow(xa, y, width, planes, source, paintAlpha);
        }
        for (int k = 0; k < planes && layer.fillPaint == nullptr; ++k) {
            if (layer.hasColour[k]) {
                const std::uint8_t* row = DecodedSlot(worker, k) + rowAt;
                for (int i = 0; i < width; ++i) {
                    source[k][i] = Sample(row, i);
                }
            } else {
                std::fill(source[k], source[k] + width, layer.solidColour[k]);
            }
        }
        if (layer.hasAlpha) {
            const std::uint8_t* row = DecodedSlot(worker, planes) + rowAt;
            for (int i = 0; i < width; ++i) {
                coverage[i] = Sample(row, i);
            }
        } else if (layer.fillPaint != nullptr) {
            std::copy(paintAlpha, paintAlpha + width, coverage);
        } else {
            std::fill(coverage, coverage + width, 1.0f);
        }
        if (layer.hasMask) {
            float* maskRow = RowSlot(worker, planes + 1);
            MaskRow(worker, layer, ya, y, xa, xb, maskRow);
            for (int i = 0; i < width; ++i) {
                coverage[i] *= maskRow[i];
            }
        }
    }

    // Blends the layer's rows of the band into `level` with `mode` and
    // `opacity`; `baseOut`, when given, receives the layer's coverage
    // (transparency and mask) over the band's part of its area.
    bool DrawLayer(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows,
                   BlendMode mode, float opacity, float* baseOut) const
    {
        if (layer.shaped != nullptr && layer.shaped->built && baseOut == nullptr) {
            return DrawWithEffects(worker, layer, level, y0, rows, mode);
        }
        const int ya = std::max(y0, layer.area.top);
        const int yb = std::min(y0 + rows, layer.area.bottom);
        const int xa = layer.area.left;
        const int xb = layer.area.right;
        if (ya >= yb || xa >= xb) {
            return true;
        }
        worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(xb - xa) *
                       (BlendWorkPerPixel(mode) + OverlayWork(layer) + PaintWork(layer) +
                        RoundingWork(m_rules.sampleBytes) + KnockoutWork(layer, mode));
        if (!ReadLayerRows(worker, layer, ya, yb)) {
            return false;
        }
        const int planes = m_rules.planes;
        const int width = xb - xa;
        float* source[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            source[k] = RowSlot(worker, k);
        }
        float* coverage = RowSlot(worker, planes);
        for (int y = ya; y < yb; ++y) {
            LayerRow(worker, layer, ya, y, source, coverage);
            if (layer.hasOverlay && layer.overlayInterior) {
                OverlayInterior(worker, layer, source, width, xa, y);
            }
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
            if (baseOut != nullptr) {
                std::copy(coverage, coverage + width, baseOut + bandAt);
            }
            float* backdrop[kMaxPlanes];
            for (int k = 0; k < planes; ++k) {
                backdrop[k] = Plane(worker, level, k) + bandAt;
            }
            float* backdropAlpha = Plane(worker, level, planes) + bandAt;
            // A clipping base is drawn on transparency at full opacity,
            // which its group's blend fades in later.
            if (layer.hasOverlay && !layer.overlayInterior &&
                (opacity == layer.opacity || baseOut != nullptr)) {
                BlendWithOverlay(worker, layer, mode, baseOut != nullptr ? 1.0f : layer.baseOpacity, backdrop,
                                 backdropAlpha, source, coverage, width, xa, y);
                continue;
            }
            if (layer.knockout && worker.knockoutLevel == level && opacity == layer.opacity && baseOut == nullptr) {
                DrawKnockoutRow(worker, layer, mode, backdrop, backdropAlpha, source, coverage, bandAt, width, xa,
                                y);
                continue;
            }
            for (int i = 0; i < width; ++i) {
                coverage[i] *= opacity;
            }
            if (m_rules.indexed) {
                for (int i = 0; i < width; ++i) {
                    coverage[i] = coverage[i] >= 0.5f ? 1.0f : 0.0f;
                }
            }
            AddOwnCoverage(worker, level, coverage, bandAt, width);
            BlendRow(mode, planes, backdrop, backdropAlpha, source, coverage, width, xa, y);
            RoundToWholeLevels(backdrop, backdropAlpha, width);
        }
        return true;
    }

    // The row slots the shaped effects draw with, after the layer's own.
    int EffectSlot(int k) const { return 3 * m_rules.planes + 6 + k; }

    // One effect over columns [xa, xb) of row y: `colour` blended in `mode`
    // onto the backdrop with coverage `plane` (shifted by dx, dy) times
    // `opacity`, times the shape (`within`) or what the shape leaves
    // (`without`) where one of them is given.
    void DrawEffectRow(WorkerBuffers& worker, const float* colour, BlendMode mode, float opacity,
                       const CEffectPlane& plane, std::int32_t dx, std::int32_t dy, const float* within,
                       const float* without, float* const* backdrop, float* backdropAlpha, int xa, int xb,
                       int y) const
    {
        const int planes = m_rules.planes;
        const int width = xb - xa;
        float* fill[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            fill[k] = RowSlot(worker, EffectSlot(k));
            std::fill(fill[k], fill[k] + width, colour[k]);
        }
        float* cover = RowSlot(worker, EffectSlot(planes));
        plane.ReadRow(y, xa, xb, dx, dy, cover);
        if (within != nullptr) {
            for (int i = 0; i < width; ++i) {
                cover[i] *= opacity * within[i];
            }
        } else if (without != nullptr) {
            for (int i = 0; i < width; ++i) {
                cover[i] = std::min(1.0f, cover[i] * opacity * (1.0f - without[i]));
            }
        } else {
            for (int i = 0; i < width; ++i) {
                cover[i] *= opacity;
            }
        }
        // Only the runs it covers are blended: a shadow is knocked out
        // under an opaque layer, and most planes are empty far around it.
        for (int i = 0; i < width;) {
            while (i < width && cover[i] <= 0.0f) {
                ++i;
            }
            const int from = i;
            while (i < width && cover[i] > 0.0f) {
                ++i;
            }
            if (from < i) {
                float* runBackdrop[kMaxPlanes];
                const float* runFill[kMaxPlanes];
                for (int k = 0; k < planes; ++k) {
                    runBackdrop[k] = backdrop[k] + from;
                    runFill[k] = fill[k] + from;
                }
                BlendRow(mode, planes, runBackdrop, backdropAlpha + from, runFill, cover + from, i - from,
                         xa + from, y);
            }
        }
    }

    // The strokes' parts outside the shape (`inner` false) or inside it
    // over columns [xa, xb) of row y. Each stroke takes its own share of a
    // pixel, the top-most first, and is blended with what lies beneath the
    // strokes rather than with the strokes below it (a multiplying stroke
    // over another shows the backdrop through it, as Photoshop's composites
    // show). The outer parts are drawn beneath the layer's pixels, which
    // cover `shape * fill` of each pixel: the shares given to what lies
    // beneath them are scaled to what the pixels leave. The inner parts are
    // drawn over the pixels.
    void DrawStrokes(WorkerBuffers& worker, const ShapedEffects& effects, float fill, bool inner,
                     const float* shape, float* const* backdrop, float* backdropAlpha, int xa, int xb,
                     int y) const
    {
        const LayerEffects& settings = effects.settings;
        const auto planeOf = [&](int i) -> const CEffectPlane& {
            return inner ? effects.innerStrokes[i] : effects.strokes[i];
        };
        bool any = false;
        for (int i = 0; i < settings.strokeCount; ++i) {
            any = any || planeOf(i).Made();
        }
        if (!any) {
            return;
        }
        const int planes = m_rules.planes;
        const int width = xb - xa;
        float* colour[kMaxPlanes];
        float* blended[kMaxPlanes + 1];
        float* sum[kMaxPlanes + 1];
        for (int k = 0; k < planes; ++k) {
            colour[k] = RowSlot(worker, EffectSlot(k));
        }
        float* cover = RowSlot(worker, EffectSlot(planes));
        for (int k = 0; k <= planes; ++k) {
            blended[k] = RowSlot(worker, EffectSlot(9 + k));
            sum[k] = RowSlot(worker, EffectSlot(13 + k));
            std::fill(sum[k], sum[k] + width, 0.0f);
        }
        float* taken = RowSlot(worker, EffectSlot(17));
        float* share = RowSlot(worker, EffectSlot(18));
        std::fill(taken, taken + width, 0.0f);
        for (int i = settings.strokeCount - 1; i >= 0; --i) {
            if (!planeOf(i).Made()) {
                continue;
            }
            const StrokeEffect& stroke = settings.strokes[i];
            planeOf(i).ReadRow(y, xa, xb, 0, 0, share);
            for (int x = 0; x < width; ++x) {
                const float own = std::max(0.0f, share[x] - taken[x]);
                taken[x] += own;
                const float left = inner ? 1.0f : 1.0f - shape[x] * fill;
                share[x] = left > 1e-6f ? std::min(1.0f, own / left) : 0.0f;
            }
            for (int k = 0; k <= planes; ++k) {
                const float* from = k < planes ? backdrop[k] : backdropAlpha;
                std::copy(from, from + width, blended[k]);
            }
            for (int k = 0; k < planes; ++k) {
                std::fill(colour[k], colour[k] + width, stroke.colour[k]);
            }
            std::fill(cover, cover + width, stroke.opacity);
            BlendRow(stroke.mode, planes, blended, blended[planes], colour, cover, width, xa, y);
            for (int k = 0; k <= planes; ++k) {
                const float* from = k < planes ? backdrop[k] : backdropAlpha;
                for (int x = 0; x < width; ++x) {
                    sum[k][x] += share[x] * (blended[k][x] - from[x]);
                }
            }
        }
        for (int k = 0; k <= planes; ++k) {
            float* out = k < planes ? backdrop[k] : backdropAlpha;
            for (int x = 0; x < width; ++x) {
                out[x] += sum[k][x];
            }
        }
    }

    // The effects beneath a layer's pixels over columns [xa, xb) of row y:
    // its drop shadows (hidden by its shape where they are knocked out), its
    // outer glow, the parts of its strokes outside its shape.
    void DrawEffectsBeneath(WorkerBuffers& worker, const PreparedLayer& layer, const float* shape,
                            float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const
    {
        const ShapedEffects& effects = *layer.shaped;
        const LayerEffects& settings = effects.settings;
        for (int i = 0; i < settings.dropShadowCount; ++i) {
            const ShadowEffect& shadow = settings.dropShadows[i];
            DrawEffectRow(worker, shadow.colour, shadow.mode, shadow.opacity, effects.dropShadows[i],
                          effects.dropShadowDx[i], effects.dropShadowDy[i], nullptr,
                          shadow.knockedOut ? shape : nullptr, backdrop, backdropAlpha, xa, xb, y);
        }
        if (settings.outerGlow.enabled) {
            const GlowEffect& glow = settings.outerGlow;
            DrawEffectRow(worker, glow.colour, glow.mode, glow.opacity, effects.outerGlow, 0, 0, nullptr,
                          nullptr, backdrop, backdropAlpha, xa, xb, y);
        }
        DrawStrokes(worker, effects, layer.fill, false, shape, backdrop, backdropAlpha, xa, xb, y);
    }

    // The effects over a layer's pixels, within its shape, over columns
    // [xa, xb) of row y: its satin, inner glow and shadows, the parts of its
    // strokes inside its shape, its bevel over them all.
    void DrawEffectsWithin(WorkerBuffers& worker, const PreparedLayer& layer, const float* shape,
                           float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const
    {
        const ShapedEffects& effects = *layer.shaped;
        const LayerEffects& settings = effects.settings;
        if (settings.satin.enabled) {
            const SatinEffect& satin = settings.satin;
            DrawEffectRow(worker, satin.colour, satin.mode, satin.opacity, effects.satin, 0, 0, shape, nullptr,
                          backdrop, backdropAlpha, xa, xb, y);
        }
        if (settings.innerGlow.enabled) {
            const GlowEffect& glow = settings.innerGlow;
            DrawEffectRow(worker, glow.colour, glow.mode, glow.opacity, effects.innerGlow, 0, 0, shape,
                          nullptr, backdrop, backdropAlpha, xa, xb, y);
        }
        for (int i = 0; i < settings.innerShadowCount; ++i) {
            const ShadowEffect& shadow = settings.innerShadows[i];
            DrawEffectRow(worker, shadow.colour, shadow.mode, shadow.opacity, effects.innerShadows[i],
                          effects.innerShadowDx[i], effects.innerShadowDy[i], shape, nullptr, backdrop,
                          backdropAlpha, xa, xb, y);
        }
        DrawStrokes(worker, effects, layer.fill, true, shape, backdrop, backdropAlpha, xa, xb, y);
        if (settings.bevel.enabled) {
            DrawBevelRow(worker, effects, shape, backdrop, backdropAlpha, xa, xb, y);
        }
    }

    // A layer's own pixels of one row (`source`, `coverage` over its area's
    // columns) at its fill opacity, with its colour overlay.
    void DrawPixelsRow(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode,
                       float* const* backdrop, float* backdropAlpha, float* const* source, float* coverage,
                       int y) const
    {
        const int xa = layer.area.left;
        const int width = layer.area.right - xa;
        if (layer.hasOverlay && !layer.overlayInterior) {
            BlendWithOverlay(worker, layer, mode, 1.0f, backdrop, backdropAlpha, source, coverage, width, xa,
                             y);
            return;
        }
        if (layer.hasOverlay) {
            OverlayInterior(worker, layer, source, width, xa, y);
        }
        for (int i = 0; i < width; ++i) {
            coverage[i] *= layer.fill;
        }
        BlendRow(mode, m_rules.planes, backdrop, backdropAlpha, source, coverage, width, xa, y);
    }

    // A bevel's highlight and shadow over columns [xa, xb) of row y: an
    // inner bevel's inside the shape, an outer one's outside it, an
    // emboss's on both sides.
    void DrawBevelRow(WorkerBuffers& worker, const ShapedEffects& effects, const float* shape,
                      float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const
    {
        const BevelEffect& bevel = effects.settings.bevel;
        const float* within = bevel.style == BevelEffect::Style::kInner ? shape : nullptr;
        const float* without = bevel.style == BevelEffect::Style::kOuter ? shape : nullptr;
        DrawEffectRow(worker, bevel.shadowColour, bevel.shadowMode, bevel.shadowOpacity, effects.bevelShadow, 0, 0,
                      within, without, backdrop, backdropAlpha, xa, xb, y);
        DrawEffectRow(worker, bevel.highlightColour, bevel.highlightMode, bevel.highlightOpacity,
                      effects.bevelHighlight, 0, 0, within, without, backdrop, backdropAlpha, xa, xb, y);
    }

    // A layer with shadows, glows or strokes over the band's part of its
    // draw area, each row bottom to top as Photoshop stacks them: the
    // effects beneath its pixels, its pixels, the effects within its shape;
    // the whole faded in over the backdrop by the layer's opacity.
    bool DrawWithEffects(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows,
                         BlendMode mode) const
    {
        const int eya = std::max(y0, layer.drawArea.top);
        const int eyb = std::min(y0 + rows, layer.drawArea.bottom);
        const int exa = layer.drawArea.left;
        const int exb = layer.drawArea.right;
        if (eya >= eyb || exa >= exb) {
            return true;
        }
        const int planes = m_rules.planes;
        const int width = exb - exa;
        worker.work += static_cast<std::uint64_t>(eyb - eya) * static_cast<std::uint64_t>(width) *
                       (EffectsWork(layer) + RoundingWork(m_rules.sampleBytes));
        // The layer's own rows in the band.
        const int ya = std::max(y0, layer.area.top);
        const int yb = std::min(y0 + rows, layer.area.bottom);
        const int xa = layer.area.left;
        const int xb = layer.area.right;
        const bool content = ya < yb && xa < xb;
        if (content) {
            worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(xb - xa) *
                           (BlendWorkPerPixel(mode) + OverlayWork(layer));
            if (!ReadLayerRows(worker, layer, ya, yb)) {
                return false;
            }
        }
        float* source[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            source[k] = RowSlot(worker, k);
        }
        float* coverage = RowSlot(worker, planes);
        float* shape = RowSlot(worker, EffectSlot(planes + 1));
        float* saved[kMaxPlanes + 1];
        for (int k = 0; k <= planes; ++k) {
            saved[k] = RowSlot(worker, EffectSlot(planes + 2 + k));
        }
        const float fade = layer.baseOpacity;
        for (int y = eya; y < eyb; ++y) {
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + exa;
            float* backdrop[kMaxPlanes + 1];
            for (int k = 0; k <= planes; ++k) {
                backdrop[k] = Plane(worker, level, k) + bandAt;
            }
            if (fade < 1.0f) {
                for (int k = 0; k <= planes; ++k) {
                    std::copy(backdrop[k], backdrop[k] + width, saved[k]);
                }
            }
            // The layer's shape over the row: its coverage where it has
            // pixels, nothing around them.
            const bool inside = content && y >= ya && y < yb;
            std::fill(shape, shape + width, 0.0f);
            if (inside) {
                LayerRow(worker, layer, ya, y, source, coverage);
                std::copy(coverage, coverage + (xb - xa), shape + (xa - exa));
            }
            DrawEffectsBeneath(worker, layer, shape, backdrop, backdrop[planes], exa, exb, y);
            if (inside) {
                float* pixels[kMaxPlanes + 1];
                for (int k = 0; k <= planes; ++k) {
                    pixels[k] = backdrop[k] + (xa - exa);
                }
                DrawPixelsRow(worker, layer, mode, pixels, pixels[planes], source, coverage, y);
            }
            DrawEffectsWithin(worker, layer, shape, backdrop, backdrop[planes], exa, exb, y);
            if (fade < 1.0f) {
                for (int k = 0; k <= planes; ++k) {
                    for (int i = 0; i < width; ++i) {
                        backdrop[k][i] = saved[k][i] + (backdrop[k][i] - saved[k][i]) * fade;
                    }
                }
            }
            RoundToWholeLevels(backdrop, backdrop[planes], width);
        }
        return true;
    }

    // A knockout layer over one row: within its shape (`shape`, faded by its
    // opacity) it takes the place of what its group's layers below it drew,
    // showing what the group started from with the layer's pixels blended
    // onto that in its mode at its fill opacity, as Photoshop's composites
    // of knockout layers show (overlapping knockout layers do not build up).
    void DrawKnockoutRow(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode,
                         float* const* backdrop, float* backdropAlpha, float* const* source, float* shape,
                         std::int64_t bandAt, int width, int x, int y) const
    {
        const int planes = m_rules.planes;
        const std::int64_t plane = PlaneFloats();
        const float* base = reinterpret_cast<const float*>(worker.knockoutBase->Data());
        float* knocked[kMaxPlanes + 1];
        for (int k = 0; k <= planes; ++k) {
            knocked[k] = RowSlot(worker, planes + 2 + k);
            std::copy(base + k * plane + bandAt, base + k * plane + bandAt + width, knocked[k]);
        }
        float* fill = RowSlot(worker, 2 * planes + 3);
        std::fill(fill, fill + width, layer.knockoutFill);
        BlendRow(mode, planes, knocked, knocked[planes], source, fill, width, x, y);
        for (int i = 0; i < width; ++i) {
            shape[i] *= layer.baseOpacity;
        }
        for (int k = 0; k <= planes; ++k) {
            float* out = k < planes ? backdrop[k] : backdropAlpha;
            for (int i = 0; i < width; ++i) {
                out[i] += (knocked[k][i] - out[i]) * shape[i];
            }
        }
        RoundToWholeLevels(backdrop, backdropAlpha, width);
    }

    // Inside a pass-through group that is a clipping base, Photoshop applies
    // an adjustment layer to the group's own content: what the group's
    // layers below it have drawn, not what lies below the group (its
    // composites show an adjustment alone in such a group changing
    // nothing, while the group's pixel layers blend with what lies below as
    // in any pass-through group). The coverage the group's layers draw is
    // gathered as they are drawn, and an adjustment drawn at that level
    // acts through it.
    void AddOwnCoverage(WorkerBuffers& worker, int level, const float* coverage, std::int64_t bandAt,
                        int width) const
    {
        if (worker.ownCoverage == nullptr || worker.ownLevel != level) {
            return;
        }
        float* own = worker.ownCoverage + bandAt;
        for (int i = 0; i < width; ++i) {
            own[i] += coverage[i] * (1.0f - own[i]);
        }
    }

    // Photoshop keeps an 8-bit document's composition in whole levels: after
    // each layer is drawn (and each adjustment applied) every colour is a
    // whole level again, which the next curve or blend starts from. Its
    // composites of stacked adjustments show this (a curve's steep part
    // turns a fraction of a level into several); the transparency keeps its
    // fraction (rounding it too breaks documents whose layers fade in over
    // transparency). 16-bit documents are left as they are.
    void RoundToWholeLevels(float* const* colour, const float* alpha, int width) const
    {
        if (m_rules.sampleBytes != 1) {
            return;
        }
        // Adding and taking away 1.5 x 2^23 rounds a float below 2^22 to
        // the nearest whole number (SSE arithmetic, as every build uses).
        constexpr float kRound = 12582912.0f;
        bool opaque = true;
        for (int i = 0; i < width; ++i) {
            opaque = opaque && alpha[i] >= 1.0f;
        }
        for (int k = 0; k < m_rules.planes; ++k) {
            float* plane = colour[k];
            if (opaque) {
                for (int i = 0; i < width; ++i) {
                    plane[i] = (plane[i] * 255.0f + kRound - kRound) * (1.0f / 255.0f);
                }
                continue;
            }
            for (int i = 0; i < width; ++i) {
                const float a = alpha[i];
                const float straight = a > 0.0f ? std::min(1.0f, plane[i] / a) : 0.0f;
                plane[i] = (straight * 255.0f + kRound - kRound) * (1.0f / 255.0f) * a;
            }
        }
    }

    bool DrawOrAdjust(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows) const
    {
        return layer.isAdjustment
                   ? Adjust(worker, layer, level, y0, rows)
                   : DrawLayer(worker, layer, level, y0, rows, layer.mode, layer.opacity, nullptr);
    }

    // An adjustment layer over the band of `level`: each pixel's colour
    // adjusted, then blended back over it with the layer's mode through its
    // masks and opacity. The alpha stays as it was: an adjustment covers
    // only what lies below it.
    bool Adjust(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows) const
    {
        // Over its area: the canvas, or what the base of a clipped one covers.
        const int ya = std::max(y0, layer.area.top);
        const int yb = std::min(y0 + rows, layer.area.bottom);
        const int xa = layer.area.left;
        const int xb = layer.area.right;
        if (ya >= yb || xa >= xb) {
            return true;
        }
        if (layer.hasMask && !DecodeMask(worker, layer, ya, yb)) {
            return false;
        }
        const int width = xb - xa;
        worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(width) *
                       (4 + BlendWorkPerPixel(layer.mode) + RoundingWork(m_rules.sampleBytes));
        const int planes = m_rules.planes;
        float* adjusted[kMaxPlanes];
        float* straight[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            adjusted[k] = RowSlot(worker, k);
            straight[k] = RowSlot(worker, planes + 3 + k);
        }
        float* coverage = RowSlot(worker, planes);
        float* maskRow = RowSlot(worker, planes + 1);
        float* opaque = RowSlot(worker, planes + 2);
        for (int y = ya; y < yb; ++y) {
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
            const float* alpha = Plane(worker, level, planes) + bandAt;
            if (layer.hasMask) {
                MaskRow(worker, layer, ya, y, xa, xb, maskRow);
            }
            for (int i = 0; i < width; ++i) {
                const float a = alpha[i];
                const float unpremultiply = a > 0.0f ? 1.0f / a : 0.0f;
                for (int k = 0; k < planes; ++k) {
                    straight[k][i] = std::min(1.0f, Plane(worker, level, k)[bandAt + i] * unpremultiply);
                    adjusted[k][i] = m_rules.sampleBytes == 1 ? std::round(straight[k][i] * 255.0f) / 255.0f
                                                              : straight[k][i];
                }
                coverage[i] = a > 0.0f ? layer.opacity * (layer.hasMask ? maskRow[i] : 1.0f) : 0.0f;
                if (worker.ownCoverage != nullptr && worker.ownLevel == level) {
                    coverage[i] *= worker.ownCoverage[bandAt + i];
                }
                opaque[i] = 1.0f;
            }
            ApplyAdjustment(layer.adjustment, planes, adjusted, width);
            BlendRow(layer.mode, planes, straight, opaque, adjusted, coverage, width, xa, y);
            float* rowPlanes[kMaxPlanes];
            for (int k = 0; k < planes; ++k) {
                float* plane = Plane(worker, level, k) + bandAt;
                rowPlanes[k] = plane;
                for (int i = 0; i < width; ++i) {
                    plane[i] = straight[k][i] * alpha[i];
                }
            }
            RoundToWholeLevels(rowPlanes, Plane(worker, level, planes) + bandAt, width);
        }
        return true;
    }

    // Blends what was composed at `inner` onto `level` over the band's part
    // of `area` (outside it nothing was composed) with `mode` and `opacity`,
    // each pixel covered by `coverage` (the inner alpha when null) and by
    // `maskLayer`'s mask when given.
    bool BlendLevel(WorkerBuffers& worker, int inner, int level, int y0, int rows, const LayerRect& area,
                    BlendMode mode, float opacity, const float* coveragePlane,
                    const PreparedLayer* maskLayer) const
    {
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        const int xa = area.left;
        const int xb = area.right;
        if (ya >= yb || xa >= xb) {
            return true;
        }
        if (maskLayer != nullptr && !DecodeMask(worker, *maskLayer, ya, yb)) {
            return false;
        }
        const int width = xb - xa;
        worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(width) *
                       BlendWorkPerPixel(mode);
        const int planes = m_rules.planes;
        float* source[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            source[k] = RowSlot(worker, k);
        }
        float* coverage = RowSlot(worker, planes);
        float* maskRow = RowSlot(worker, planes + 1);
        for (int y = ya; y < yb; ++y) {
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
            if (maskLayer != nullptr) {
                MaskRow(worker, *maskLayer, ya, y, xa, xb, maskRow);
            }
            const float* innerAlpha = Plane(worker, inner, planes) + bandAt;
            const float* covered = coveragePlane != nullptr ? coveragePlane + bandAt : innerAlpha;
            if (mode == BlendMode::kPassThrough) {
                // The group's layers drawn straight onto what lies below,
                // then faded back toward it by the group's opacity and mask.
                for (int i = 0; i < width; ++i) {
                    const float keep = opacity * (maskLayer != nullptr ? maskRow[i] : 1.0f);
                    for (int k = 0; k <= planes; ++k) {
                        float* outer = Plane(worker, level, k) + bandAt;
                        const float* composed = Plane(worker, inner, k) + bandAt;
                        outer[i] += (composed[i] - outer[i]) * keep;
                    }
                }
                continue;
            }
            for (int i = 0; i < width; ++i) {
                const float a = innerAlpha[i];
                const float straight = a > 0.0f ? 1.0f / a : 0.0f;
                for (int k = 0; k < planes; ++k) {
                    source[k][i] = std::min(1.0f, Plane(worker, inner, k)[bandAt + i] * straight);
                }
                coverage[i] = covered[i] * opacity * (maskLayer != nullptr ? maskRow[i] : 1.0f);
            }
            AddOwnCoverage(worker, level, coverage, bandAt, width);
            float* backdrop[kMaxPlanes];
            for (int k = 0; k < planes; ++k) {
                backdrop[k] = Plane(worker, level, k) + bandAt;
            }
            BlendRow(mode, planes, backdrop, Plane(worker, level, planes) + bandAt, source, coverage, width,
                     xa, y);
        }
        return true;
    }

    // An artboard's background, opaque over the band's part of its
    // rectangle at `level`, beneath the artboard's layers.
    void DrawArtboardBackground(WorkerBuffers& worker, const PreparedLayer& group, int level, int y0,
                                int rows) const
    {
        if (!group.artboardFilled) {
            return;
        }
        const LayerRect& area = group.artboardRect;
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        worker.work += AreaPixels(area, y0, rows);
        for (int k = 0; k <= m_rules.planes; ++k) {
            const float value = k < m_rules.planes ? group.artboardColour[k] : 1.0f;
            for (int y = ya; y < yb; ++y) {
                float* row = Plane(worker, level, k) + std::int64_t{y - y0} * m_width;
                std::fill(row + area.left, row + area.right, value);
            }
        }
    }

    bool ComposeGroup(WorkerBuffers& worker, const LayerNode& node, const PreparedLayer& group, int level,
                      int y0, int rows) const
    {
        const bool pass = group.mode == BlendMode::kPassThrough;
        if (pass && group.opacity >= 1.0f && !group.hasMask) {
            DrawArtboardBackground(worker, group, level, y0, rows);
            return ComposeChildren(worker, node, level, y0, rows);
        }
        if (!Touches(group.area, y0, rows)) {
            return true;
        }
        const int inner = level + 1;
        if (pass) {
            CopyArea(worker, level, inner, group.area, y0, rows);
        } else {
            ClearArea(worker, inner, group.area, y0, rows);
        }
        DrawArtboardBackground(worker, group, inner, y0, rows);
        return ComposeChildren(worker, node, inner, y0, rows) &&
               BlendLevel(worker, inner, level, y0, rows, group.area, group.mode, group.opacity, nullptr,
                          group.hasMask ? &group : nullptr);
    }

    // A layer or group with layers clipped to it: the base alone on
    // transparency, the clipped layers blended onto it, and the result
    // blended below with the base's mode and opacity (a pass-through group's
    // as normal) over the base's own coverage.
    bool ComposeClippingGroup(WorkerBuffers& worker, const LayerNode& node, std::size_t base, std::size_t end,
                              int level, int y0, int rows) const
    {
        const int inner = level + 1;
        const LayerNode& baseNode = node.children[base];
        const PreparedLayer& baseLayer = m_prepared[baseNode.record];
        const LayerRect& area = baseLayer.area;
        if (!Touches(area, y0, rows)) {
            return true;  // the clipped layers draw only where the base does
        }
        if (baseNode.group && baseLayer.mode == BlendMode::kPassThrough) {
            return ComposeOntoPassThroughBase(worker, node, base, end, level, y0, rows);
        }
        if (!baseNode.group && baseLayer.isAdjustment) {
            return ComposeOntoAdjustmentBase(worker, node, base, end, level, y0, rows);
        }
        float* coverage = ClipPlane(worker, level);
        ClearArea(worker, inner, area, y0, rows);
        // A base whose fill opacity is below full draws its pixels at that
        // fill, and the clipped layers over them at their own opacity; the
        // group fades by the base's opacity alone (Photoshop's composites
        // show clipped layers at full strength over a base of fill 11%).
        const bool overlaid = !baseNode.group && baseLayer.hasOverlay && !baseLayer.overlayInterior;
        const bool filled = !baseNode.group && !overlaid && baseLayer.opacity < baseLayer.baseOpacity;
        if (baseNode.group) {
            if (!ComposeChildren(worker, baseNode, inner, y0, rows)) {
                return false;
            }
            CopyPlaneArea(Plane(worker, inner, m_rules.planes), coverage, area, y0, rows);
        } else if (!DrawLayer(worker, baseLayer, inner, y0, rows, BlendMode::kNormal,
                              filled ? baseLayer.opacity / baseLayer.baseOpacity : 1.0f, coverage)) {
            return false;
        }
        // A base with a colour overlay: its fill opacity and overlay are in
        // what it drew, and its coverage is that, faded by its opacity alone.
        if (overlaid) {
            CopyPlaneArea(Plane(worker, inner, m_rules.planes), coverage, area, y0, rows);
        }
        for (std::size_t i = base + 1; i < end; ++i) {
            const int record = node.children[i].record;
            const PreparedLayer& clipped = m_prepared[record];
            if (!m_section.layers[static_cast<std::size_t>(record)].hidden &&
                !DrawOrAdjust(worker, clipped, inner, y0, rows)) {
                return false;
            }
        }
        if (filled) {
            // What the base and its clipped layers drew, within the base's shape.
            worker.work += AreaPixels(area, y0, rows);
            const float* alpha = Plane(worker, inner, m_rules.planes);
            for (int y = std::max(y0, area.top); y < std::min(y0 + rows, area.bottom); ++y) {
                const std::int64_t bandAt = std::int64_t{y - y0} * m_width + area.left;
                for (int i = 0; i < area.right - area.left; ++i) {
                    coverage[bandAt + i] = std::min(coverage[bandAt + i], alpha[bandAt + i]);
                }
            }
        }
        const BlendMode mode =
            baseLayer.mode == BlendMode::kPassThrough ? BlendMode::kNormal : baseLayer.mode;
        const bool groupMask = baseNode.group && baseLayer.hasMask;
        return BlendLevel(worker, inner, level, y0, rows, area, mode,
                          overlaid || filled ? baseLayer.baseOpacity : baseLayer.opacity, coverage,
                          groupMask ? &baseLayer : nullptr);
    }

    // A pass-through group with layers clipped to it: the group blends its
    // layers straight into what lies below, and the clipped layers are
    // blended onto that result, over the group's coverage (its layers'
    // alpha composed on transparency, with its opacity and mask).
    bool ComposeOntoPassThroughBase(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                    std::size_t end, int level, int y0, int rows) const
    {
        const int inner = level + 1;
        const int planes = m_rules.planes;
        const LayerNode& baseNode = node.children[base];
        const PreparedLayer& group = m_prepared[baseNode.record];
        const LayerRect& area = group.area;
        // The group's layers are composed twice (their ZIP streams give the
        // same rows again, see CLayerChannel::RepeatRows): onto what lies
        // below, and on transparency for the group's coverage.
        const bool tracking = worker.ownCoverage == nullptr;
        if (tracking && Touches(area, y0, rows)) {
            // ComposeGroup draws the layers at this level, or on a copy of it
            // one level in when the group has an opacity or a mask.
            worker.ownLevel = group.opacity >= 1.0f && !group.hasMask ? level : inner;
            worker.ownCoverage = ClipPlane(worker, m_depth + 1);
            for (int y = std::max(y0, area.top); y < std::min(y0 + rows, area.bottom); ++y) {
                float* own = worker.ownCoverage + std::int64_t{y - y0} * m_width + area.left;
                std::fill(own, own + (area.right - area.left), 0.0f);
            }
        }
        const bool composed = ComposeGroup(worker, baseNode, group, level, y0, rows);
        if (tracking) {
            worker.ownCoverage = nullptr;
            worker.ownLevel = -1;
        }
        if (!composed) {
            return false;
        }
        ClearArea(worker, inner, area, y0, rows);
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        const int xa = area.left;
        const int xb = area.right;
        if (!ComposeChildren(worker, baseNode, inner, y0, rows) ||
            (group.hasMask && !DecodeMask(worker, group, ya, yb))) {
            return false;
        }
        float* coverage = ClipPlane(worker, level);
        const float* alpha = Plane(worker, inner, planes);
        float* maskRow = RowSlot(worker, planes + 1);
        for (int y = ya; y < yb; ++y) {
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
            if (group.hasMask) {
                MaskRow(worker, group, ya, y, xa, xb, maskRow);
            }
            for (int i = 0; i < xb - xa; ++i) {
                coverage[bandAt + i] =
                    alpha[bandAt + i] * group.opacity * (group.hasMask ? maskRow[i] : 1.0f);
            }
        }
        return ComposeClippedOntoCopy(worker, node, base, end, level, inner, area, y0, rows);
    }

    // An adjustment layer with layers clipped to it: it adjusts what lies
    // below, and the clipped layers are blended onto that result over its
    // coverage, which is its masks and opacity. Its mask is read twice (see
    // CLayerChannel::RepeatRows).
    bool ComposeOntoAdjustmentBase(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                   std::size_t end, int level, int y0, int rows) const
    {
        const int inner = level + 1;
        const int planes = m_rules.planes;
        const PreparedLayer& adjustment = m_prepared[node.children[base].record];
        const LayerRect& area = adjustment.area;
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        const int xa = area.left;
        const int xb = area.right;
        if (!Adjust(worker, adjustment, level, y0, rows) ||
            (adjustment.hasMask && !DecodeMask(worker, adjustment, ya, yb))) {
            return false;
        }
        float* coverage = ClipPlane(worker, level);
        float* maskRow = RowSlot(worker, planes + 1);
        for (int y = ya; y < yb; ++y) {
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
            if (adjustment.hasMask) {
                MaskRow(worker, adjustment, ya, y, xa, xb, maskRow);
            }
            for (int i = 0; i < xb - xa; ++i) {
                coverage[bandAt + i] = adjustment.baseOpacity * (adjustment.hasMask ? maskRow[i] : 1.0f);
            }
        }
        return ComposeClippedOntoCopy(worker, node, base, end, level, inner, area, y0, rows);
    }

    // The layers clipped to a base drawn onto a copy of `level` at `inner`,
    // then faded in over `level` by the coverage in its clip plane, over
    // the base's area (outside it the coverage is 0).
    bool ComposeClippedOntoCopy(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                std::size_t end, int level, int inner, const LayerRect& area, int y0,
                                int rows) const
    {
        if (!Touches(area, y0, rows)) {
            return true;
        }
        const int planes = m_rules.planes;
        const int ya = std::max(y0, area.top);
        const int yb = std::min(y0 + rows, area.bottom);
        const int xa = area.left;
        const int xb = area.right;
        const float* coverage = ClipPlane(worker, level);
        CopyArea(worker, level, inner, area, y0, rows);
        for (std::size_t i = base + 1; i < end; ++i) {
            const int record = node.children[i].record;
            const PreparedLayer& clipped = m_prepared[record];
            if (!m_section.layers[static_cast<std::size_t>(record)].hidden &&
                !DrawOrAdjust(worker, clipped, inner, y0, rows)) {
                return false;
            }
        }
        // Outside the area the coverage is 0: what lies below stays.
        worker.work += AreaPixels(area, y0, rows);
        for (int k = 0; k <= planes; ++k) {
            for (int y = ya; y < yb; ++y) {
                const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
                float* outer = Plane(worker, level, k) + bandAt;
                const float* composed = Plane(worker, inner, k) + bandAt;
                const float* covered = coverage + bandAt;
                for (int i = 0; i < xb - xa; ++i) {
                    outer[i] += (composed[i] - outer[i]) * covered[i];
                }
            }
        }
        return true;
    }

    // Where a group's knockout layers draw, what the level holds before the
    // group's first layer is kept for them (one group at a time: knockout
    // layers of a group inside it draw as other layers do). Not at the top
    // of the document, whose knockout would show the transparency below the
    // background. Returns whether it was kept.
    bool KeepKnockoutBase(WorkerBuffers& worker, const LayerNode& node, int level, int y0, int rows) const
    {
        if (!m_hasKnockout || &node == &m_tree || worker.knockoutLevel >= 0) {
            return false;
        }
        // Each knockout layer's own area (their union could be far larger
        // than they are), counted in the layer's work (KnockoutWork).
        bool kept = false;
        float* base = reinterpret_cast<float*>(worker.knockoutBase->Data());
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            const PreparedLayer& child = m_prepared[node.children[i].record];
            if (node.children[i].group || !child.knockout || child.isAdjustment || !Touches(child.area, y0, rows)) {
                continue;
            }
            for (int k = 0; k <= m_rules.planes; ++k) {
                CopyPlaneArea(Plane(worker, level, k), base + k * PlaneFloats(), child.area, y0, rows);
            }
            kept = true;
        }
        if (kept) {
            worker.knockoutLevel = level;
        }
        return kept;
    }

    bool ComposeChildren(WorkerBuffers& worker, const LayerNode& node, int level, int y0, int rows) const
    {
        const bool knocking = KeepKnockoutBase(worker, node, level, y0, rows);
        const bool composed = ComposeEachChild(worker, node, level, y0, rows);
        if (knocking) {
            worker.knockoutLevel = -1;
        }
        return composed;
    }

    bool ComposeEachChild(WorkerBuffers& worker, const LayerNode& node, int level, int y0, int rows) const
    {
        const std::size_t count = node.children.size();
        for (std::size_t i = 0; i < count;) {
            const LayerNode& child = node.children[i];
            const LayerRecordInfo& record = m_section.layers[static_cast<std::size_t>(child.record)];
            const PreparedLayer& layer = m_prepared[child.record];
            const std::size_t base = i;
            const std::size_t end = ClippingRunEnd(node, m_section, base);
            i = end;
            worker.work += kVisitWork * (end - base);
            if (record.hidden) {
                continue;  // and the layers clipped to it with it
            }
            bool done = true;
            if (end > base + 1) {
                done = ComposeClippingGroup(worker, node, base, end, level, y0, rows);
            } else if (child.group) {
                done = ComposeGroup(worker, child, layer, level, y0, rows);
            } else {
                done = DrawOrAdjust(worker, layer, level, y0, rows);
            }
            if (!done) {
                return false;
            }
        }
        return true;
    }

    void KeepCoverage(WorkerBuffers& worker, int y0, int rows) const
    {
        if (m_coverage == nullptr) {
            return;
        }
        const float* alpha = Plane(worker, 0, m_rules.planes);
        std::uint8_t* out = m_coverage + std::int64_t{y0} * m_width;
        for (std::int64_t i = 0; i < std::int64_t{rows} * m_width; ++i) {
            out[i] = static_cast<std::uint8_t>(std::clamp(alpha[i], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }

    // The document's planes over white, as samples of the file's depth.
    void Flatten(WorkerBuffers& worker, int rows) const
    {
        const int planes = m_rules.planes;
        const std::int64_t pixels = std::int64_t{rows} * m_width;
        const float* alpha = Plane(worker, 0, planes);
        for (int k = 0; k < planes; ++k) {
            const float* colour = Plane(worker, 0, k);
            const float white = m_rules.white[k];
            if (m_rules.sampleBytes == 1) {
                std::uint8_t* out = worker.samples.Data() + k * pixels;
                for (std::int64_t i = 0; i < pixels; ++i) {
                    const float value = colour[i] + white * (1.0f - alpha[i]);
                    out[i] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
                }
            } else {
                std::uint8_t* out = worker.samples.Data() + 2 * k * pixels;
                for (std::int64_t i = 0; i < pixels; ++i) {
                    const float value = colour[i] + white * (1.0f - alpha[i]);
                    const auto sample =
                        static_cast<unsigned>(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f);
                    out[2 * i] = static_cast<std::uint8_t>(sample >> 8);
                    out[2 * i + 1] = static_cast<std::uint8_t>(sample);
                }
            }
        }
    }

    const CLayerBytes& m_file;
    const PsdHeaderFields& m_header;
    const ColourTableBlock& m_colourData;
    const ModeRules& m_rules;
    std::uint8_t* m_coverage = nullptr;
    const LayerSectionInfo& m_section;
    const LayerNode& m_tree;
    const PreparedLayer* m_prepared;
    int m_depth;
    std::int32_t m_width;
    std::int32_t m_height;
    int m_bandRows = 1;
    bool m_hasKnockout = false;
};

// Every layer inside `node`, at any depth, is read twice in each band.
void MarkReadTwice(const LayerNode& node, PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        prepared[child.record].readTwice = true;
        MarkReadTwice(child, prepared);
    }
}

// What a layer with its effects changes: its area, and what its shadows,
// glows and strokes reach around it inside the canvas.
LayerRect DrawArea(const PreparedLayer& layer, const LayerRect& canvas)
{
    if (layer.shaped == nullptr || Empty(layer.area)) {
        return layer.area;
    }
    return Intersection(Union(layer.area, layer.shaped->Reach(layer.area)), canvas);
}

// What each record of `node`'s layers draws on, as composing walks them
// (a layer with the layers clipped to it, a group, a layer alone): a
// layer's rectangle inside the canvas, a clipped layer's inside its base's
// area as well, a group's the union of its layers'. Returns the union of
// what `node`'s layers change.
LayerRect SettleAreas(const LayerNode& node, const LayerSectionInfo& section, const LayerRect& canvas,
                      PreparedLayer* prepared)
{
    const auto hidden = [&](const LayerNode& child) {
        return section.layers[static_cast<std::size_t>(child.record)].hidden;
    };
    LayerRect changed;
    const std::size_t count = node.children.size();
    for (std::size_t i = 0; i < count;) {
        const LayerNode& child = node.children[i];
        const std::size_t base = i;
        const std::size_t end = ClippingRunEnd(node, section, base);
        i = end;
        PreparedLayer& layer = prepared[child.record];
        if (child.group) {
            layer.area = SettleAreas(child, section, canvas, prepared);
            if (end > base + 1 && layer.mode == BlendMode::kPassThrough) {
                // Composed twice in each band (ComposeOntoPassThroughBase).
                layer.readTwice = true;
                MarkReadTwice(child, prepared);
            }
        }
        if (!child.group && layer.isAdjustment) {
            layer.area = canvas;  // it adjusts whatever lies below it
            // As a clipping base its mask is read twice (ComposeOntoAdjustmentBase).
            layer.readTwice = layer.readTwice || end > base + 1;
        }
        if (hidden(child) || Empty(layer.area)) {
            layer.area = LayerRect{};
        }
        if (layer.shaped != nullptr && !child.group && end > base + 1) {
            // A clipping base is drawn without its shadows, glows and strokes.
            layer.shaped.reset();
        }
        layer.drawArea = DrawArea(layer, canvas);
        for (std::size_t k = base + 1; k < end; ++k) {
            PreparedLayer& clipped = prepared[node.children[k].record];
            clipped.area = hidden(child) || hidden(node.children[k])
                               ? LayerRect{}
                               : Intersection(clipped.isAdjustment ? canvas : clipped.area, layer.area);
            clipped.drawArea = Intersection(DrawArea(clipped, canvas), layer.area);
        }
        changed = Union(changed, layer.drawArea);
    }
    return changed;
}

std::uint64_t Pixels(const LayerRect& area)
{
    return static_cast<std::uint64_t>(area.Width()) * static_cast<std::uint64_t>(area.Height());
}

// The work composing `node`'s layers takes over the whole canvas, counted
// as the composer counts it: `visits` the layers looked at in each band,
// `pixels` the pixels cleared, copied and blended, `inflated` the most the
// ZIP channels read may inflate.
// Counted in doubles: a file may nest compositions deeply enough to pass
// any integer, and is then refused.
struct WorkEstimate {
    double visits = 0.0;
    double pixels = 0.0;
    double inflated = 0.0;
    std::uint64_t rounding = 0;  // RoundingWork of the document's depth
};

std::uint64_t MaskInflateEstimate(const PreparedLayer& layer)
{
    return (layer.hasPixelMask ? layer.mask.InflateEstimate() : 0) +
           (layer.hasVectorMask ? layer.vectorMask.InflateEstimate() : 0);
}

// A layer drawn, or an adjustment layer applied.
void EstimateDraw(const PreparedLayer& layer, BlendMode mode, WorkEstimate& estimate)
{
    if (Empty(layer.area)) {
        return;
    }
    if (layer.isAdjustment) {
        estimate.pixels +=
            static_cast<double>(Pixels(layer.area) * (4 + BlendWorkPerPixel(layer.mode) + estimate.rounding));
        estimate.inflated += static_cast<double>(MaskInflateEstimate(layer));
        return;
    }
    estimate.pixels +=
        static_cast<double>(Pixels(layer.area) * (BlendWorkPerPixel(mode) + OverlayWork(layer) + PaintWork(layer) +
                                                  estimate.rounding + KnockoutWork(layer, mode)));
    if (layer.shaped != nullptr) {
        // Its planes made once, its effects blended over its draw area; the
        // shape's channels read once more.
        const LayerRect shape = layer.shaped->ShapeRect(layer.area);
        estimate.pixels += static_cast<double>(layer.shaped->BuildWork(Pixels(shape))) +
                           static_cast<double>(Pixels(layer.drawArea)) *
                               static_cast<double>(EffectsWork(layer) + estimate.rounding);
        if (layer.shapeSource != nullptr) {
            const PreparedLayer& source = *layer.shapeSource;
            estimate.inflated += static_cast<double>((source.hasAlpha ? source.alpha.InflateEstimate() : 0) +
                                                     MaskInflateEstimate(source));
        }
    }
    std::uint64_t inflated = layer.hasAlpha ? layer.alpha.InflateEstimate() : 0;
    for (int k = 0; k < kMaxPlanes; ++k) {
        inflated += layer.hasColour[k] ? layer.colour[k].InflateEstimate() : 0;
    }
    estimate.inflated += static_cast<double>(inflated + MaskInflateEstimate(layer));
}

// A group's or clipping group's own part: its area cleared (or copied) and
// blended, with the group's mask when it has one.
void EstimateBlend(const LayerRect& area, BlendMode mode, const PreparedLayer* maskLayer,
                   WorkEstimate& estimate)
{
    if (Empty(area)) {
        return;
    }
    estimate.pixels += static_cast<double>(Pixels(area) * (1 + BlendWorkPerPixel(mode)));
    estimate.inflated += maskLayer != nullptr ? static_cast<double>(MaskInflateEstimate(*maskLayer)) : 0.0;
}

void EstimateChildren(const LayerNode& node, const LayerSectionInfo& section, const PreparedLayer* prepared,
                      WorkEstimate& estimate)
{
    const std::size_t count = node.children.size();
    for (std::size_t i = 0; i < count;) {
        const LayerNode& child = node.children[i];
        const std::size_t base = i;
        const std::size_t end = ClippingRunEnd(node, section, base);
        i = end;
        estimate.visits += static_cast<double>(end - base);
        if (section.layers[static_cast<std::size_t>(child.record)].hidden) {
            continue;
        }
        const PreparedLayer& layer = prepared[child.record];
        const bool isolated = layer.mode != BlendMode::kPassThrough || layer.opacity < 1.0f || layer.hasMask;
        if (end > base + 1 && !child.group && layer.isAdjustment) {
            // Applied, then the clipped layers onto a copy, mixed back.
            EstimateDraw(layer, layer.mode, estimate);
            estimate.pixels += 2.0 * static_cast<double>(Pixels(layer.area));
            for (std::size_t k = base + 1; k < end; ++k) {
                const PreparedLayer& clipped = prepared[node.children[k].record];
                EstimateDraw(clipped, clipped.mode, estimate);
            }
        } else if (end > base + 1 && child.group && layer.mode == BlendMode::kPassThrough) {
            // The group composed onto what lies below and again on
            // transparency, its area cleared, copied and mixed.
            EstimateChildren(child, section, prepared, estimate);
            if (isolated) {
                EstimateBlend(layer.area, layer.mode, &layer, estimate);
            }
            EstimateChildren(child, section, prepared, estimate);
            estimate.pixels += 3.0 * static_cast<double>(Pixels(layer.area));
            for (std::size_t k = base + 1; k < end; ++k) {
                const PreparedLayer& clipped = prepared[node.children[k].record];
                EstimateDraw(clipped, clipped.mode, estimate);
            }
        } else if (end > base + 1) {
            if (child.group) {
                EstimateChildren(child, section, prepared, estimate);
            } else {
                EstimateDraw(layer, BlendMode::kNormal, estimate);
                // A base below full fill: its coverage limited to what was drawn.
                const bool overlaid = layer.hasOverlay && !layer.overlayInterior;
                estimate.pixels += !overlaid && layer.opacity < layer.baseOpacity
                                       ? static_cast<double>(Pixels(layer.area))
                                       : 0.0;
            }
            for (std::size_t k = base + 1; k < end; ++k) {
                const PreparedLayer& clipped = prepared[node.children[k].record];
                EstimateDraw(clipped, clipped.mode, estimate);
            }
            EstimateBlend(layer.area, layer.mode, child.group ? &layer : nullptr, estimate);
        } else if (child.group) {
            EstimateChildren(child, section, prepared, estimate);
            estimate.pixels += layer.artboardFilled ? static_cast<double>(Pixels(layer.artboardRect)) : 0.0;
            if (isolated) {
                EstimateBlend(layer.area, layer.mode, &layer, estimate);
            }
        } else {
            EstimateDraw(layer, layer.mode, estimate);
        }
    }
}

// The adjustment an adjustment layer's block holds; where the block does
// not hold together, the layer is drawn as its stored pixels are.
void ReadAdjustmentOf(const CLayerBytes& file, const LayerRecordInfo& record, int planes, float sampleMax,
                      LayerSectionInfo& section, PreparedLayer& layer)
{
    // No adjustment block is near this long; a longer one lies.
    constexpr std::uint64_t kMaxAdjustmentBytes = 64 * 1024;
    if (record.adjustmentLength > kMaxAdjustmentBytes || record.descriptorLength > kMaxAdjustmentBytes) {
        return;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(record.adjustmentLength));
    std::vector<std::uint8_t> descriptor(static_cast<std::size_t>(record.descriptorLength));
    if ((!data.empty() && !file.ReadAt(record.adjustmentOffset, data.data(), data.size())) ||
        (!descriptor.empty() &&
         !file.ReadAt(record.descriptorOffset, descriptor.data(), descriptor.size()))) {
        return;
    }
    // Brightness/contrast blocks without a descriptor come from the
    // versions before the current algorithm.
    const bool legacy = descriptor.empty() || DescriptorUsesLegacy(descriptor.data(), descriptor.size());
    section.Charge(static_cast<std::int64_t>(planes) * kAdjustmentTableSize *
                   static_cast<std::int64_t>(sizeof(float)));
    layer.isAdjustment = ReadAdjustment(record.adjustmentKey, data.data(), data.size(), planes, sampleMax,
                                        legacy, layer.adjustment);
}

// The effects of a layer that are drawn, from its effects block (the
// legacy block where it has no other); where the block does not hold
// together the layer is drawn as its stored pixels are. A colour overlay
// covers the layer's shape at its own opacity whatever the layer's fill
// opacity; so do its shadows, glows and strokes, lit from `globalAngle`
// where they follow the document's light.
void ReadEffectsOf(const CLayerBytes& file, const LayerRecordInfo& record, std::int32_t globalAngle,
                   PreparedLayer& layer)
{
    // Effects descriptors take a few kilobytes; a far longer one lies.
    constexpr std::uint64_t kMaxEffectsBytes = 1024 * 1024;
    const bool legacy = record.effectsLength == 0;
    const std::uint64_t length = legacy ? record.legacyEffectsLength : record.effectsLength;
    if (length == 0 || length > kMaxEffectsBytes) {
        return;
    }
    // The block, and its tree (at most one item for every 8 bytes).
    CFileSizedCharge charge(static_cast<std::int64_t>(length) *
                            static_cast<std::int64_t>(1 + sizeof(DescriptorItem) / 8));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    LayerEffects effects;
    if (!file.ReadAt(legacy ? record.legacyEffectsOffset : record.effectsOffset, data.data(), data.size()) ||
        !(legacy ? ReadLegacyLayerEffects(data.data(), data.size(), effects)
                 : ReadLayerEffects(data.data(), data.size(), effects))) {
        return;
    }
    if (effects.overlay.enabled) {
        layer.hasOverlay = true;
        layer.overlayMode = effects.overlay.mode;
        for (int k = 0; k < 3; ++k) {
            layer.overlayColour[k] = effects.overlay.colour[k];
        }
        layer.overlayOpacity = effects.overlay.opacity;
        layer.overlayInterior = record.interiorEffectsAsGroup;
        layer.fill = record.fillOpacity / 255.0f;
    }
    if (effects.AnyShaped()) {
        layer.shaped = std::make_unique<ShapedEffects>();
        layer.shaped->settings = effects;
        layer.shaped->globalAngle = globalAngle;
        layer.shaped->SetOffsets();
        layer.fill = record.fillOpacity / 255.0f;
        // Interior effects blended as a group are not drawn that way here:
        // the overlay keeps to its own rule.
    }
}

// A solid colour fill layer saved without pixels (an empty rectangle): its
// colour from its block, in the document's channels. Where the block does
// not hold together it draws as the nothing it stores.
void ReadSolidFillOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                     PreparedLayer& layer)
{
    constexpr std::uint64_t kMaxSolidFillBytes = 64 * 1024;
    if (record.solidFillLength > kMaxSolidFillBytes) {
        return;
    }
    CFileSizedCharge charge(static_cast<std::int64_t>(record.solidFillLength) *
                            static_cast<std::int64_t>(1 + sizeof(DescriptorItem) / 8));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(record.solidFillLength));
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (file.ReadAt(record.solidFillOffset, data.data(), data.size()) &&
        ReadSolidFill(data.data(), data.size(), header.colourMode, colour)) {
        layer.hasSolid = true;
        std::copy(colour, colour + 4, layer.solidColour);
    }
}

// The bytes of a block read whole: at most `limit` of them, or none.
bool ReadBlock(const CLayerBytes& file, std::uint64_t offset, std::uint64_t length, std::uint64_t limit,
               std::vector<std::uint8_t>& data)
{
    if (length == 0 || length > limit) {
        return false;
    }
    data.resize(static_cast<std::size_t>(length));
    return file.ReadAt(offset, data.data(), data.size());
}

PaintBox CanvasBox(const PsdHeaderFields& header)
{
    return PaintBox{0.0, 0.0, static_cast<double>(header.width), static_cast<double>(header.height)};
}

// A gradient or pattern overlay of a layer without a colour overlay, from
// its effects block, laid over the layer's bounds: drawn as a colour
// overlay is, with the paint's colours and coverage.
// The gradient is laid over the bounds of the layer's visible pixels, found
// at the cost of reading its transparency once more (added to `work`, and
// the layer's rectangle used where that would pass `workBound`).
void ReadPaintOverlayOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                        int sampleBytes, std::uint64_t workBound, CPatternLibrary& patterns,
                        LayerSectionInfo& section, PreparedLayer& layer, std::uint64_t& work)
{
    constexpr std::uint64_t kMaxEffectsBytes = 1024 * 1024;
    std::vector<std::uint8_t> data;
    CFileSizedCharge charge(static_cast<std::int64_t>(std::min(record.effectsLength, kMaxEffectsBytes)) *
                            static_cast<std::int64_t>(2 + sizeof(DescriptorItem) / 8));
    if (!ReadBlock(file, record.effectsOffset, record.effectsLength, kMaxEffectsBytes, data)) {
        return;
    }
    const auto boxFor = [&](bool aligned, PaintBox& box) {
        if (!aligned) {
            box = CanvasBox(header);
            return true;
        }
        LayerRect shown = record.rect;
        std::uint64_t scanned = 0;
        std::uint64_t inflated = 0;
        const LayerRect canvas{0, 0, header.height, header.width};
        if (!ContentBounds(file, record, sampleBytes, canvas, workBound - std::min(work, workBound), section,
                           shown, scanned, inflated)) {
            shown = record.rect;
        }
        work += scanned + InflateWork(inflated);
        box = PaintBox{static_cast<double>(shown.left), static_cast<double>(shown.top),
                       static_cast<double>(shown.right), static_cast<double>(shown.bottom)};
        return !shown.Empty();  // where nothing shows, there is nothing to paint
    };
    PaintOverlay overlay;
    if (!ReadPaintOverlay(data.data(), data.size(), boxFor, patterns, section, overlay)) {
        return;
    }
    section.Charge(static_cast<std::int64_t>(CGradientPaint::kBytes));
    layer.hasOverlay = true;
    layer.overlayMode = overlay.mode;
    layer.overlayOpacity = overlay.opacity;
    layer.overlayPaint = overlay.paint;
    // At full fill opacity Photoshop's composites show the paint mixed with
    // the layer's colour inside its shape, the layer then drawn once: its
    // anti-aliased edges come within a level where drawing the paint over
    // the drawn layer darkens them by up to 17 (a glyph's 135 degree
    // gradient overlay in the shared files).
    layer.overlayInterior = record.interiorEffectsAsGroup || record.fillOpacity == 255;
    layer.fill = record.fillOpacity / 255.0f;
}

// A gradient or pattern fill layer saved without pixels (an empty
// rectangle): painted over the canvas from its block.
void ReadPaintFillOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                     CPatternLibrary& patterns, LayerSectionInfo& section, PreparedLayer& layer)
{
    constexpr std::uint64_t kMaxFillBytes = 64 * 1024;
    std::vector<std::uint8_t> data;
    CFileSizedCharge charge(static_cast<std::int64_t>(std::min(record.paintFillLength, kMaxFillBytes)) *
                            static_cast<std::int64_t>(2 + sizeof(DescriptorItem) / 8));
    if (!ReadBlock(file, record.paintFillOffset, record.paintFillLength, kMaxFillBytes, data)) {
        return;
    }
    layer.fillPaint =
        ReadFillPaint(record.paintFillKey, data.data(), data.size(), CanvasBox(header), header.colourMode,
                      header.depth, patterns, section);
    if (layer.fillPaint != nullptr) {
        section.Charge(static_cast<std::int64_t>(CGradientPaint::kBytes));
    }
}

// An artboard group's background from its block, in an RGB document; where
// the block does not hold together the group draws as any other.
void ReadArtboardOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                    PreparedLayer& layer)
{
    constexpr std::uint64_t kMaxArtboardBytes = 64 * 1024;
    std::vector<std::uint8_t> data;
    CFileSizedCharge charge(static_cast<std::int64_t>(std::min(record.artboardLength, kMaxArtboardBytes)) *
                            static_cast<std::int64_t>(2 + sizeof(DescriptorItem) / 8));
    ArtboardInfo artboard;
    if (!ReadBlock(file, record.artboardOffset, record.artboardLength, kMaxArtboardBytes, data) ||
        !ReadArtboard(data.data(), data.size(), artboard)) {
        return;
    }
    const LayerRect canvas{0, 0, header.height, header.width};
    layer.isArtboard = true;
    layer.artboardRect = Intersection(artboard.rect, canvas);
    layer.artboardFilled = artboard.filled && !Empty(layer.artboardRect);
    std::copy(artboard.rgb, artboard.rgb + 3, layer.artboardColour);
}

// Every layer and group inside `node`, at any depth, limited to `rect`.
void LimitAreas(const LayerNode& node, const LayerRect& rect, PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        PreparedLayer& layer = prepared[child.record];
        layer.area = Intersection(layer.area, rect);
        LimitAreas(child, rect, prepared);
    }
}

// An artboard's layers show only inside its rectangle, and its group
// covers the rectangle where it draws a background.
void ClipToArtboards(const LayerNode& node, PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        PreparedLayer& layer = prepared[child.record];
        if (child.group && layer.isArtboard) {
            LimitAreas(child, layer.artboardRect, prepared);
            layer.area = layer.artboardFilled ? layer.artboardRect : Intersection(layer.area, layer.artboardRect);
        }
        ClipToArtboards(child, prepared);
    }
}

// A group's fill opacity scales the alpha of the layers inside it (the
// group's own opacity fades its composed result instead).
void ScaleByGroupFill(const LayerNode& node, const LayerSectionInfo& section, float fill,
                      PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        if (child.group) {
            const float inner =
                fill * (section.layers[static_cast<std::size_t>(child.record)].fillOpacity / 255.0f);
            ScaleByGroupFill(child, section, inner, prepared);
        } else if (fill < 1.0f) {
            prepared[child.record].opacity *= fill;
            prepared[child.record].baseOpacity *= fill;
        }
    }
}

// Prepares the channels of one layer's record for reading over its area:
// colour, transparency and masks, or (`shapeOnly`) its transparency and
// masks alone.
LayerProblem PrepareChannels(const CLayerBytes& file, const LayerRecordInfo& record, const ModeRules& rules,
                             bool folder, bool shapeOnly, LayerSectionInfo& section, PreparedLayer& layer)
{
    for (const LayerChannelData& channel : record.channels) {
        CLayerChannel* target = nullptr;
        LayerRect rect = record.rect;
        if ((layer.hasSolid || layer.fillPaint != nullptr) && channel.id >= -1) {
            continue;  // the empty rectangle's channels
        }
        if (channel.id >= 0 && channel.id < rules.planes && !folder) {
            if (shapeOnly) {
                continue;
            }
            target = &layer.colour[channel.id];
            layer.hasColour[channel.id] = true;
        } else if (channel.id == -1 && !folder) {
            target = &layer.alpha;
            layer.hasAlpha = true;
        } else if (channel.id == record.mask.channelId && record.mask.present && !record.mask.disabled) {
            target = &layer.mask;
            layer.hasPixelMask = true;
            layer.maskDefault = record.mask.defaultColour / 255.0f;
            layer.maskDensity = record.userMaskDensity / 255.0f;
            rect = record.mask.rect;
        } else if (channel.id == -2 && record.vectorMask.present && !record.vectorMask.disabled &&
                   (!record.fillLayer || layer.hasSolid || layer.fillPaint != nullptr)) {
            // A fill layer's stored pixels already carry its shape's
            // coverage: its vector mask is not applied over them again.
            target = &layer.vectorMask;
            layer.hasVectorMask = true;
            layer.vectorMaskDefault = record.vectorMask.defaultColour / 255.0f;
            layer.vectorMaskDensity = record.vectorMaskDensity / 255.0f;
            rect = record.vectorMask.rect;
        }
        if (target == nullptr) {
            continue;
        }
        // Only the rows and columns of its area are read: a mask reaching
        // above its layer's first row starts there.
        const LayerProblem problem =
            target->Prepare(file, channel, rect, rules.sampleBytes, layer.area, section);
        if (problem != LayerProblem::kNone) {
            return problem;
        }
    }
    // Beside a real user mask, channel -2 is the rendering of both masks
    // together: at full densities it alone is applied.
    if (layer.hasVectorMask && record.mask.channelId == -3) {
        layer.bothMasksRendered =
            layer.hasPixelMask && (layer.maskDensity < 1.0f || layer.vectorMaskDensity < 1.0f);
        layer.hasPixelMask = layer.bothMasksRendered;
    }
    layer.hasMask = layer.hasPixelMask || layer.hasVectorMask;
    return LayerProblem::kNone;
}

// `work` receives what preparing took (the layers' pixels scanned for their
// bounds), which stays within `workBound`.
LayerProblem Prepare(const CLayerBytes& file, const PsdHeaderFields& header, const ModeRules& rules,
                     std::int32_t globalAngle, LayerSectionInfo& section, const LayerNode& tree,
                     PreparedLayer* prepared, std::uint64_t workBound, std::uint64_t& work)
{
    CPatternLibrary patterns(file, section);
    for (std::size_t index = 0; index < section.layers.size(); ++index) {
        const LayerRecordInfo& record = section.layers[index];
        PreparedLayer& layer = prepared[index];
        const bool folder = record.sectionType == kOpenFolder || record.sectionType == kClosedFolder;
        const std::uint32_t modeKey =
            folder && record.sectionBlendMode != 0 ? record.sectionBlendMode : record.blendMode;
        layer.mode = BlendModeOfKey(modeKey);
        if (!folder && layer.mode == BlendMode::kPassThrough) {
            layer.mode = BlendMode::kNormal;
        }
        if (rules.normalOnly && layer.mode != BlendMode::kPassThrough) {
            layer.mode = BlendMode::kNormal;
        }
        layer.baseOpacity = record.opacity / 255.0f;
        layer.opacity = folder ? layer.baseOpacity : layer.baseOpacity * (record.fillOpacity / 255.0f);
        layer.knockout = !folder && record.knockout != 0 && !rules.indexed;
        layer.knockoutFill = record.fillOpacity / 255.0f;
        if (record.adjustmentKey != 0 && !folder && !rules.normalOnly &&
            (header.colourMode == kRgb || header.colourMode == kGreyscale || header.colourMode == kCmyk)) {
            ReadAdjustmentOf(file, record, rules.planes, rules.sampleBytes == 1 ? 255.0f : 65535.0f, section,
                             layer);
        }
        if (!folder && !layer.isAdjustment && header.colourMode == kRgb && !rules.normalOnly) {
            ReadEffectsOf(file, record, globalAngle, layer);
            if (!layer.hasOverlay) {
                ReadPaintOverlayOf(file, record, header, rules.sampleBytes, workBound, patterns, section, layer,
                                   work);
            }
        }
        if (folder && record.artboardLength != 0 && header.colourMode == kRgb) {
            ReadArtboardOf(file, record, header, layer);
        }
        if (!folder && record.fillLayer && record.rect.Empty() && record.paintFillLength != 0 &&
            !layer.isAdjustment && !rules.indexed && header.colourMode != kDuotone &&
            header.colourMode != kMultichannel) {
            ReadPaintFillOf(file, record, header, patterns, section, layer);
        }
        if (!folder && record.fillLayer && record.rect.Empty() && record.solidFillLength != 0 &&
            !layer.isAdjustment && !rules.indexed) {
            ReadSolidFillOf(file, record, header, layer);
        }
        if (!folder) {
            const LayerRect canvas{0, 0, header.height, header.width};
            layer.area = layer.hasSolid || layer.fillPaint != nullptr ? canvas : Intersection(record.rect, canvas);
        }
    }
    SettleAreas(tree, section, LayerRect{0, 0, header.height, header.width}, prepared);
    ClipToArtboards(tree, prepared);
    for (std::size_t index = 0; index < section.layers.size(); ++index) {
        const LayerRecordInfo& record = section.layers[index];
        PreparedLayer& layer = prepared[index];
        const bool folder = record.sectionType == kOpenFolder || record.sectionType == kClosedFolder;
        LayerProblem problem = PrepareChannels(file, record, rules, folder, false, section, layer);
        if (problem != LayerProblem::kNone) {
            return problem;
        }
        if (layer.readTwice) {
            for (CLayerChannel* channel : {&layer.colour[0], &layer.colour[1], &layer.colour[2], &layer.colour[3],
                                           &layer.alpha, &layer.mask, &layer.vectorMask}) {
                channel->RepeatRows();
            }
        }
        if (layer.shaped != nullptr && !Empty(layer.drawArea)) {
            // The shape is read before the bands, through channels of its own.
            section.Charge(static_cast<std::int64_t>(sizeof(PreparedLayer)));
            layer.shapeSource = std::make_unique<PreparedLayer>();
            layer.shapeSource->area = layer.area;
            layer.shapeSource->hasSolid = layer.hasSolid;
            layer.shapeSource->fillPaint = layer.fillPaint;
            problem = PrepareChannels(file, record, rules, folder, true, section, *layer.shapeSource);
            if (problem != LayerProblem::kNone) {
                return problem;
            }
        } else {
            layer.shaped.reset();
        }
    }
    ScaleByGroupFill(tree, section, 1.0f, prepared);
    return LayerProblem::kNone;
}

// The work a composition of the layers would take, counted before it starts;
// the bands as on the most threads, so that the answer is the same on any.
double EstimatedWork(const LayerNode& tree, const LayerSectionInfo& section, const PreparedLayer* prepared,
                     const PsdHeaderFields& header, int bandsOnOneThread)
{
    WorkEstimate estimate;
    estimate.rounding = RoundingWork(header.depth / 8);
    EstimateChildren(tree, section, prepared, estimate);
    const std::uint64_t bands = static_cast<std::uint64_t>(bandsOnOneThread) + 4 * kMaxThreads;
    const std::uint64_t canvas =
        static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
    return estimate.visits * static_cast<double>(kVisitWork) * static_cast<double>(bands) + estimate.pixels +
           static_cast<double>(canvas) + estimate.inflated * static_cast<double>(InflateWork(1));
}

// Calls f on each channel of each of the section's prepared layers.
template <typename F>
void ForEachPreparedChannel(const LayerSectionInfo& section, const PreparedLayer* prepared, F f)
{
    for (std::size_t i = 0; i < section.layers.size(); ++i) {
        prepared[i].ForEachChannel(f);
    }
}

// Composes and draws one band as CComposer::ComposeBand does, telling why it
// failed: kNone when it was drawn.
LayerProblem ComposeBandTellingWhy(CComposer& composer, WorkerBuffers& worker, const CPixelStore& store,
                                   int band, const CBandsFinished& finished)
{
    try {
        return composer.ComposeBand(worker, store, band, finished) ? LayerProblem::kNone
                                                                    : LayerProblem::kDecoding;
    } catch (const std::bad_alloc&) {
        return LayerProblem::kMemory;
    } catch (...) {
        return LayerProblem::kDecoding;
    }
}

// How the bands failed, told by the workers as they fail: the first band's
// failure is the composition's, but for memory. A band that fails while
// another runs out, on rows that the other would have inflated or on its own
// account, fails on data that might well decode: the load ran out of memory
// whichever band failed first.
class CBandFailures {
   public:
    void Tell(LayerProblem why)
    {
        if (why == LayerProblem::kMemory) {
            m_outOfMemory.store(true);
        }
        int expected = static_cast<int>(LayerProblem::kNone);
        m_first.compare_exchange_strong(expected, static_cast<int>(why));
    }
    LayerProblem Problem() const
    {
        const LayerProblem problem =
            m_outOfMemory.load() ? LayerProblem::kMemory : static_cast<LayerProblem>(m_first.load());
        return problem == LayerProblem::kNone ? LayerProblem::kDecoding : problem;
    }

   private:
    std::atomic<int> m_first{static_cast<int>(LayerProblem::kNone)};
    std::atomic<bool> m_outOfMemory{false};
};

// Composes every band of the picture on up to `threads` workers and draws it
// through `store`, adding the work it took to `result`; the first band's
// failure is the composition's.
LayerProblem ComposeBands(CComposer& composer, const CPixelStore& store, const LayerSectionInfo& section,
                          const PreparedLayer* prepared, std::int32_t height, int threads,
                          LayerComposition& result)
{
    const CBandWorkers<WorkerBuffers> workers(std::min(threads, composer.Bands()),
                                              [&composer] { return composer.MakeWorker(); });
    if (workers.Count() == 0) {
        return LayerProblem::kMemory;
    }
    CBandFailures failures;
    // The channels whose reads may wait for other bands'.
    std::vector<const CLayerChannel*> streamed;
    ForEachPreparedChannel(section, prepared, [&streamed](const CLayerChannel& channel) {
        if (channel.Streamed()) {
            streamed.push_back(&channel);
        }
    });
    CBandsFinished finished(composer.Bands(), composer.BandRows(), height);
    const bool composed = RunBands(workers.Count(), composer.Bands(), [&](int worker, int band) {
        const LayerProblem why = ComposeBandTellingWhy(composer, workers[worker], store, band, finished);
        if (why != LayerProblem::kNone) {
            // The failure is told before any waiting worker is let go to
            // fail on its account: those waiting for rows that the failed
            // band would have inflated.
            failures.Tell(why);
            ForEachPreparedChannel(section, prepared, [](const CLayerChannel& channel) { channel.Abort(); });
        }
        // Whatever the band gave, the workers waiting in the bands below
        // look again at whether the rows they wait for can still come.
        if (finished.Finish(band)) {
            for (const CLayerChannel* channel : streamed) {
                channel->WakeWaiting();
            }
        }
        return why == LayerProblem::kNone;
    });
    for (int worker = 0; worker < workers.Count(); ++worker) {
        result.work += workers[worker].work;
    }
    std::uint64_t inflated = 0;
    ForEachPreparedChannel(section, prepared,
                           [&inflated](const CLayerChannel& channel) { inflated += channel.Inflated(); });
    result.work += InflateWork(inflated);
    return composed ? LayerProblem::kNone : failures.Problem();
}

void FillWhite(HDC dc, const PsdHeaderFields& header)
{
    const RECT whole = {0, 0, header.width, header.height};
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Makes the planes of every layer's shaped effects, on up to `threads`
// threads; false where a layer's shape would not decode.
bool BuildEffectPlanes(const CComposer& composer, const LayerSectionInfo& section, PreparedLayer* prepared,
                       int threads, std::uint64_t& work)
{
    std::vector<std::unique_ptr<WorkerBuffers>> workers;
    for (std::size_t i = 0; i < section.layers.size(); ++i) {
        PreparedLayer& layer = prepared[i];
        if (layer.shaped == nullptr || layer.shapeSource == nullptr) {
            continue;
        }
        if (!composer.ReadShape(workers, threads, *layer.shapeSource, *layer.shaped)) {
            return false;
        }
        work += layer.shaped->BuildWork(Pixels(layer.shaped->ShapeRect(layer.area)));
        layer.shaped->Build(threads);
        layer.shapeSource.reset();
    }
    return true;
}

LayerProblem ComposeInto(const CLayerBytes& file, std::uint64_t sectionOffset, const PsdHeaderFields& header,
                         const ColourTableBlock& colourData, HBITMAP bitmap, int threads,
                         std::uint8_t* coverage, std::int32_t globalAngle, LayerComposition& result)
{
    LayerSectionInfo section;
    LayerProblem problem = ReadLayerSection(file, sectionOffset, section);
    if (problem != LayerProblem::kNone) {
        return problem;
    }
    result.layers = static_cast<int>(section.layers.size());
    if (section.layers.empty()) {
        return LayerProblem::kNone;
    }
    result.workBound = CompositionWorkBound(static_cast<std::uint64_t>(std::max(0, header.width)) *
                                                static_cast<std::uint64_t>(std::max(0, header.height)),
                                            file.Size());
    ModeRules rules;
    if (!RulesOf(header, colourData, rules) || header.width <= 0 || header.height <= 0) {
        return LayerProblem::kColourMode;
    }
    LayerNode tree;
    problem = BuildLayerTree(section, tree);
    if (problem != LayerProblem::kNone) {
        return problem;
    }
    // One level for each group, and one for a clipping group inside the deepest.
    const int depth = IsolatedGroupDepth(tree, section) + 1;
    section.Charge(static_cast<std::int64_t>(section.layers.size() * sizeof(PreparedLayer)));
    const auto prepared = std::make_unique<PreparedLayer[]>(section.layers.size());
    std::uint64_t prepareWork = 0;
    problem = Prepare(file, header, rules, globalAngle, section, tree, prepared.get(), result.workBound,
                      prepareWork);
    result.work += prepareWork;
    if (problem != LayerProblem::kNone) {
        return problem;
    }

    CComposer composer(file, header, colourData, rules, section, tree, prepared.get(), depth);
    composer.SetCoverageOut(coverage);
    if (EstimatedWork(tree, section, prepared.get(), header, composer.Bands()) + static_cast<double>(prepareWork) >
        static_cast<double>(result.workBound)) {
        return LayerProblem::kTooMuchWork;  // refused before it starts
    }
    threads = std::min(threads, kMaxThreads);
    if (!BuildEffectPlanes(composer, section, prepared.get(), threads, result.work)) {
        return LayerProblem::kDecoding;
    }
    composer.SetBands(PlanBands(header.height, composer.BandRows(), threads));
    {
        const CBandCanvas canvas(bitmap);
        const CPixelStore& store = canvas.Store();
        if (!store.StoresDirectly()) {
            threads = 1;  // GDI's SetPixel, one thread at a time
        }
        problem = ComposeBands(composer, store, section, prepared.get(), header.height, threads, result);
        if (problem != LayerProblem::kNone) {
            FillWhite(canvas.Dc(), header);
        }
    }
    return problem;
}

}  // namespace

LayerComposition ComposeLayers(const CLayerBytes& file, std::uint64_t sectionOffset,
                               const PsdHeaderFields& header, const ColourTableBlock& colourData,
                               HBITMAP bitmap, int threads, std::uint8_t* coverage, std::int32_t globalAngle)
{
    LayerComposition result;
    try {
        result.problem = ComposeInto(file, sectionOffset, header, colourData, bitmap, std::max(1, threads),
                                     coverage, globalAngle, result);
    } catch (const std::bad_alloc&) {
        result.problem = LayerProblem::kMemory;
    }
    result.drawn = result.problem == LayerProblem::kNone && result.layers > 0;
    return result;
}
