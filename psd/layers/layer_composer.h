// The composer: one band of rows at a time, each worker holds the
// document's planes (premultiplied by alpha) at each depth of group nesting,
// the decoded rows of the layer it draws, and one row of the layer's colour
// and coverage. No buffer the size of a layer or of the picture is made; the
// layers' rows are read or decoded at their place in the file for each band.
// Its members are defined by area: a band's levels (composer_bands.cpp), a
// layer's rows and masks (composer_layer_rows.cpp), shadows, glows and
// strokes (composer_effects.cpp), adjustment layers (composer_adjustment.cpp),
// knockout (composer_knockout.cpp), groups and clipping groups
// (composer_groups.cpp). Private to the files that compose layers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pixel_store.h"
#include "psd/colour/lab_colour_cache.h"
#include "psd/decode/band_plan.h"
#include "psd/file_sized_memory.h"
#include "psd/layers/layer_bytes.h"
#include "psd/layers/layer_channels.h"
#include "psd/layers/layer_records.h"
#include "psd/layers/layer_tree.h"
#include "psd/layers/prepared_layer.h"
#include "psd/psd_records.h"

namespace composing {

// The floats of one band's plane: a band of a few rows stays in a core's
// second-level cache while its layers are blended into it, and each band
// reads a channel's rows in one read (under Wine every read is a costly
// system call: bands half this size took twice as long there).
constexpr std::int64_t kBandPlaneFloats = 32 * 1024;

// The rows a worker keeps for a layer's shaped effects, after those of its
// colour, coverage, overlay and paints (see DrawWithEffects and DrawStrokes):
// for up to four planes, a colour row each and a coverage row, the shape,
// the backdrop kept (five), and the strokes' blended and summed rows (five
// each), shares (two) and a gradient's coverage.
constexpr int kEffectRowSlots = 24;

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

class CComposer {
   public:
    CComposer(const CLayerBytes& file, const PsdHeaderFields& header, const ColourTableBlock& colourData,
              const ModeRules& rules, const LayerSectionInfo& section, const LayerNode& tree,
              const PreparedLayer* prepared, int depth);

    int BandRows() const { return m_bandRows; }
    int Bands() const { return static_cast<int>((std::int64_t{m_height} + m_bandRows - 1) / m_bandRows); }
    void SetBands(const BandPlan& plan) { m_bandRows = plan.rows; }
    // Where the caller keeps the picture's transparency: the coverage the
    // colours were flattened with, 8 bits a pixel, rows top first.
    void SetCoverageOut(std::uint8_t* coverage) { m_coverage = coverage; }

    std::unique_ptr<WorkerBuffers> MakeWorker() const;

    // Composes and draws one band; false when its data would not decode.
    // `finished` tells the ZIP streams where the other bands stand.
    bool ComposeBand(WorkerBuffers& worker, const CPixelStore& store, int band, const CBandsFinished& finished);

    // Reads the shape of the layer whose channels `source` holds (its
    // transparency times its masks over its area, 0 elsewhere) into
    // `effects`' shape plane, one band of rows at a time; false when its
    // data would not decode.
    bool ReadShape(std::vector<std::unique_ptr<WorkerBuffers>>& workers, int threads,
                   const PreparedLayer& source, ShapedEffects& effects) const;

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

    void ClearLevel(WorkerBuffers& worker, int level) const;

    // Whether `area` has rows in the band.
    static bool Touches(const LayerRect& area, int y0, int rows)
    {
        return std::max(y0, area.top) < std::min(y0 + rows, area.bottom) && area.left < area.right;
    }

    // One plane's band part of `area`, copied from `from` to `to`.
    void CopyPlaneArea(const float* from, float* to, const LayerRect& area, int y0, int rows) const;

    // The pixels of `area` in the band, as a count of work.
    static std::uint64_t AreaPixels(const LayerRect& area, int y0, int rows);

    // The band's part of `area` at `level` made transparent (ClearArea) or
    // a copy of what lies at `from` (CopyArea); one unit of work a pixel.
    void ClearArea(WorkerBuffers& worker, int level, const LayerRect& area, int y0, int rows) const;
    void CopyArea(WorkerBuffers& worker, int from, int to, const LayerRect& area, int y0, int rows) const;

    float Sample(const std::uint8_t* row, std::int64_t i) const
    {
        if (m_rules.sampleBytes == 1) {
            return row[i] * (1.0f / 255.0f);
        }
        return static_cast<float>(row[2 * i] << 8 | row[2 * i + 1]) * (1.0f / 65535.0f);
    }

    // Decodes the rows [ya, yb) of one mask into decoded slot `slot`.
    bool DecodeMaskChannel(WorkerBuffers& worker, const CLayerChannel& mask, int slot, int ya, int yb) const;

    // Decodes the mask rows of the band's rows [ya, yb) into the last slots.
    bool DecodeMask(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int yb) const;

    // One mask's value over columns [xa, xb) of row y, multiplied into `out`.
    void MultiplyMaskRow(WorkerBuffers& worker, const CLayerChannel& mask, float outside, float density,
                         int slot, int ya, int y, int xa, int xb, float* out) const;

    // The masks' value over columns [xa, xb) of row y into `out`.
    void MaskRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, int xa, int xb,
                 float* out) const;

    // A mask's value at (x, y): its default outside its rectangle.
    float MaskAt(WorkerBuffers& worker, const CLayerChannel& mask, float outside, int slot, int ya, int y,
                 int x) const;

    // A real user mask U (channel -3) and the rendering R of it together
    // with the vector mask (channel -2), each with its own density: the
    // vector mask's own value is R / U where U shows anything (where U
    // hides all, the user mask alone decides), and each mask hides its
    // density's share of what it hides, as Photoshop's composites show.
    void BothMasksRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, int xa, int xb,
                      float* out) const;

    // The overlay's colour over pixels [x, x + width) of row y into the row
    // slots after the layer's colour, coverage and mask rows (`colour`
    // points at them); for a gradient or pattern overlay, also the paint's
    // coverage, which is returned (null for a colour overlay).
    const float* OverlayColourRow(WorkerBuffers& worker, const PreparedLayer& layer, int x, int y, int width,
                                  float** colour) const;

    // A colour overlay blended with the layer's own colour (`source`, as
    // opaque) in the overlay's mode at its opacity, for a layer whose
    // interior effects blend as a group: the result then draws as the
    // layer's pixels, at its fill opacity.
    void OverlayInterior(WorkerBuffers& worker, const PreparedLayer& layer, float* const* source, int width,
                         int x, int y) const;

    // A layer with a colour overlay, over one row: its pixels blended onto
    // the backdrop at their fill opacity, the overlay's colour blended onto
    // that result in the overlay's mode at the overlay's opacity, both over
    // the layer's shape (`shape`: its transparency and masks), and the
    // whole faded in over the backdrop by `fade`, the layer's opacity. Uses the row
    // slots after the layer's colour, coverage and mask rows.
    void BlendWithOverlay(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode, float fade,
                          float* const* backdrop, float* backdropAlpha, float* const* source,
                          const float* shape, int width, int x, int y) const;

    // Decodes the layer's channels over its rows [ya, yb) into the decoded
    // slots: colour, transparency, masks.
    bool ReadLayerRows(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int yb) const;

    // Row y of the layer (decoded from row ya by ReadLayerRows) over its
    // area's columns: its colour (or its fill's paint) into `source`, its
    // coverage (transparency, or the paint's, times masks) into `coverage`,
    // using the mask and paint row slots.
    void LayerRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, float* const* source,
                  float* coverage) const;

    // Blends the layer's rows of the band into `level` with `mode` and
    // `opacity`; `baseOut`, when given, receives the layer's coverage
    // (transparency and mask) over the band's part of its area; without
    // `overlay` the layer's overlay is left for the caller to draw.
    bool DrawLayer(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows,
                   BlendMode mode, float opacity, float* baseOut, bool overlay = true) const;

    // The row slots the shaped effects draw with, after the layer's own.
    int EffectSlot(int k) const { return 3 * m_rules.planes + 6 + k; }

    // The rows a layer's effects are drawn with: the layer's colour and
    // coverage, its shape over the draw area, the backdrop as it was before
    // the layer (which its opacity fades back in), and the row of the level
    // being drawn, from the draw area's left edge.
    struct EffectRows {
        float* source[kMaxPlanes];
        float* coverage;
        float* shape;
        float* saved[kMaxPlanes + 1];
        float* backdrop[kMaxPlanes + 1];
    };
    EffectRows EffectRowSlots(WorkerBuffers& worker) const;

    // A layer's effects in band [y0, y0 + rows): the rows and columns they
    // reach (its draw area), and its own pixels' (its area) among them.
    struct EffectBand {
        int eya, eyb, exa, exb;  // the effects'
        int ya, yb, xa, xb;      // the layer's own
        bool Empty() const { return eya >= eyb || exa >= exb; }
        bool Content() const { return ya < yb && xa < xb; }
        int Width() const { return exb - exa; }
    };
    static EffectBand EffectBandOf(const PreparedLayer& layer, int y0, int rows);

    // The layer's shape over row y of `band` in `rows.shape`: its coverage
    // where it has pixels (its source and coverage rows read into
    // `rows.source` and `rows.coverage`), nothing around them. True where
    // the row holds the layer's pixels.
    bool ShapeRow(WorkerBuffers& worker, const PreparedLayer& layer, const EffectBand& band, int y,
                  EffectRows& rows) const;

    // Points `rows.backdrop` at `bandAt` in `level`, and keeps `width`
    // values of it when the layer's opacity `fade` will fade them back in.
    void BeginEffectRow(WorkerBuffers& worker, EffectRows& rows, int level, std::int64_t bandAt, int width,
                        float fade) const;

    // Fades what was drawn over the row into the kept backdrop by `fade`,
    // and rounds the row to whole levels.
    void EndEffectRow(EffectRows& rows, int width, float fade) const;

    // One effect over columns [xa, xb) of row y: `colour` blended in `mode`
    // onto the backdrop with coverage `plane` (shifted by dx, dy) times
    // `opacity`, times the shape (`within`) or what the shape leaves
    // (`without`) where one of them is given.
    void DrawEffectRow(WorkerBuffers& worker, const float* colour, BlendMode mode, float opacity,
                       const CEffectPlane& plane, std::int32_t dx, std::int32_t dy, const float* within,
                       const float* without, float* const* backdrop, float* backdropAlpha, int xa, int xb,
                       int y) const;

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
                     int y) const;

    // The effects beneath a layer's pixels over columns [xa, xb) of row y:
    // its drop shadows (hidden by its shape where they are knocked out), its
    // outer glow, the parts of its strokes outside its shape.
    void DrawEffectsBeneath(WorkerBuffers& worker, const PreparedLayer& layer, const float* shape,
                            float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const;

    // The effects over a layer's pixels, within its shape, over columns
    // [xa, xb) of row y: its satin, inner glow and shadows, the parts of its
    // strokes inside its shape, its bevel over them all.
    void DrawEffectsWithin(WorkerBuffers& worker, const PreparedLayer& layer, const float* shape,
                           float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const;

    // A layer's own pixels of one row (`source`, `coverage` over its area's
    // columns) at its fill opacity, with its colour overlay.
    void DrawPixelsRow(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode,
                       float* const* backdrop, float* backdropAlpha, float* const* source, float* coverage,
                       int y) const;

    // A bevel's highlight and shadow over columns [xa, xb) of row y: an
    // inner bevel's inside the shape, an outer one's outside it, an
    // emboss's on both sides.
    void DrawBevelRow(WorkerBuffers& worker, const ShapedEffects& effects, const float* shape,
                      float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const;

    // A layer with shadows, glows or strokes over the band's part of its
    // draw area, each row bottom to top as Photoshop stacks them: the
    // effects beneath its pixels, its pixels, the effects within its shape;
    // the whole faded in over the backdrop by the layer's opacity.
    bool DrawWithEffects(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows,
                         BlendMode mode) const;

    // A clipping base's effects over the band's part of its draw area:
    // those beneath its pixels (`within` false), drawn before its clipping
    // group is blended, or those within its shape, drawn over the group
    // (over the layers clipped to it, as Photoshop's composites show);
    // each faded in by the base's opacity.
    bool DrawBaseEffects(WorkerBuffers& worker, const PreparedLayer& base, int level, int y0, int rows,
                         bool within) const;

    // A knockout layer over one row: within its shape (`shape`, faded by its
    // opacity) it takes the place of what its group's layers below it drew,
    // showing what the group started from with the layer's pixels blended
    // onto that in its mode at its fill opacity, as Photoshop's composites
    // of knockout layers show (overlapping knockout layers do not build up).
    void DrawKnockoutRow(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode,
                         float* const* backdrop, float* backdropAlpha, float* const* source, float* shape,
                         std::int64_t bandAt, int width, int x, int y) const;

    // Inside a pass-through group that is a clipping base, Photoshop applies
    // an adjustment layer to the group's own content: what the group's
    // layers below it have drawn, not what lies below the group (its
    // composites show an adjustment alone in such a group changing
    // nothing, while the group's pixel layers blend with what lies below as
    // in any pass-through group). The coverage the group's layers draw is
    // gathered as they are drawn, and an adjustment drawn at that level
    // acts through it.
    void AddOwnCoverage(WorkerBuffers& worker, int level, const float* coverage, std::int64_t bandAt,
                        int width) const;

    // Photoshop keeps an 8-bit document's composition in whole levels: after
    // each layer is drawn (and each adjustment applied) every colour is a
    // whole level again, which the next curve or blend starts from. Its
    // composites of stacked adjustments show this (a curve's steep part
    // turns a fraction of a level into several); the transparency keeps its
    // fraction (rounding it too breaks documents whose layers fade in over
    // transparency). 16-bit documents are left as they are.
    void RoundToWholeLevels(float* const* colour, const float* alpha, int width) const;

    bool DrawOrAdjust(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows) const;

    // An adjustment layer over the band of `level`: each pixel's colour
    // adjusted, then blended back over it with the layer's mode through its
    // masks and opacity. The alpha stays as it was: an adjustment covers
    // only what lies below it.
    bool Adjust(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows) const;

    // Blends what was composed at `inner` onto `level` over the band's part
    // of `area` (outside it nothing was composed) with `mode` and `opacity`,
    // each pixel covered by `coverage` (the inner alpha when null) and by
    // `maskLayer`'s mask when given.
    bool BlendLevel(WorkerBuffers& worker, int inner, int level, int y0, int rows, const LayerRect& area,
                    BlendMode mode, float opacity, const float* coveragePlane,
                    const PreparedLayer* maskLayer) const;

    // An artboard's background, opaque over the band's part of its
    // rectangle at `level`, beneath the artboard's layers.
    void DrawArtboardBackground(WorkerBuffers& worker, const PreparedLayer& group, int level, int y0,
                                int rows) const;

    bool ComposeGroup(WorkerBuffers& worker, const LayerNode& node, const PreparedLayer& group, int level,
                      int y0, int rows) const;

    // A layer or group with layers clipped to it: the base alone on
    // transparency, the clipped layers blended onto it, and the result
    // blended below with the base's mode and opacity (a pass-through group's
    // as normal) over the base's own coverage.
    bool ComposeClippingGroup(WorkerBuffers& worker, const LayerNode& node, std::size_t base, std::size_t end,
                              int level, int y0, int rows) const;
    // A layer or an isolated group as a clipping base: the base and the
    // layers clipped to it composed one level in, then blended onto `level`.
    bool ComposeClippedOnto(WorkerBuffers& worker, const LayerNode& node, std::size_t base, std::size_t end,
                            int level, int y0, int rows) const;

    // A pass-through group with layers clipped to it: the group blends its
    // layers straight into what lies below, and the clipped layers are
    // blended onto that result, over the group's coverage (its layers'
    // alpha composed on transparency, with its opacity and mask).
    bool ComposeOntoPassThroughBase(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                    std::size_t end, int level, int y0, int rows) const;

    // Whether a clipping base's overlay lies over its clipped layers: a
    // layer (not a group) at full fill whose interior effects are not
    // blended as a group, with a clipped layer shown.
    bool OverlaysClippedLayers(const LayerNode& node, std::size_t base, std::size_t end) const;

    // A clipping base's overlay over what the base and its clipped layers
    // drew at `level` (on transparency): each pixel's colour mixed with the
    // overlay's, its transparency kept, as the base's own pixels are
    // mixed with an interior overlay (see OverlayInterior).
    void OverlayClippingGroup(WorkerBuffers& worker, const PreparedLayer& base, int level, int y0,
                              int rows) const;

    // An adjustment layer with layers clipped to it: it adjusts what lies
    // below, and the clipped layers are blended onto that result over its
    // coverage, which is its masks and opacity. Its mask is read twice (see
    // CLayerChannel::RepeatRows).
    bool ComposeOntoAdjustmentBase(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                   std::size_t end, int level, int y0, int rows) const;

    // The coverage a clipping base gives the layers clipped to it, into the
    // clip plane of `level` over the band's part of its area: `opacity`
    // times its mask, times `alpha` (a group's layers composed on
    // transparency) where given; an adjustment, without it, covers its
    // whole area. False when its mask would not decode.
    bool FillBaseCoverage(WorkerBuffers& worker, const PreparedLayer& base, float opacity, const float* alpha,
                          int level, int y0, int rows) const;

    // The layers clipped to a base drawn onto a copy of `level` at `inner`,
    // then faded in over `level` by the coverage in its clip plane, over
    // the base's area (outside it the coverage is 0).
    bool ComposeClippedOntoCopy(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                std::size_t end, int level, int inner, const LayerRect& area, int y0,
                                int rows) const;

    // Where a group's knockout layers draw, what the level holds before the
    // group's first layer is kept for them (one group at a time: knockout
    // layers of a group inside it draw as other layers do). Not at the top
    // of the document, whose knockout would show the transparency below the
    // background. Returns whether it was kept.
    bool KeepKnockoutBase(WorkerBuffers& worker, const LayerNode& node, int level, int y0, int rows) const;

    bool ComposeChildren(WorkerBuffers& worker, const LayerNode& node, int level, int y0, int rows) const;

    bool ComposeEachChild(WorkerBuffers& worker, const LayerNode& node, int level, int y0, int rows) const;

    void KeepCoverage(WorkerBuffers& worker, int y0, int rows) const;

    // The document's planes over white, as samples of the file's depth.
    void Flatten(WorkerBuffers& worker, int rows) const;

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

}  // namespace composing
