/*
 * Composes the picture in horizontal bands, each in the planes of one worker, and hands the
 * finished rows to the pixel store. ComposeBand clears level 0, has the layer tree drawn into it,
 * flattens it against white into samples and draws those. A level is its colour planes,
 * premultiplied, with the alpha plane last; rows in it count from the top of the band, columns
 * from the left of the picture. What changes from band to band lives in the worker, apart from the
 * coverage map, of which each band writes its own rows.
 */
#include "psd/layers/layer_composer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "psd/colour/colour_tables.h"
#include "psd/colour/pixel_renderer.h"
#include "psd/colour_modes.h"
#include "psd/decode/sample_layout.h"

namespace composing {

CComposer::CComposer(const CLayerBytes& file, const PsdHeaderFields& header,
                     const ColourTableBlock& colourData, const ModeRules& rules,
                     const LayerSectionInfo& section, const LayerNode& tree, const PreparedLayer* prepared,
                     int depth)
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
    // A picture wider than kBandPlaneFloats still gets bands of one row, and a low one a single
    // band of its whole height. The clamp needs a height of at least 1.
    const std::int64_t rows = kBandPlaneFloats / std::max<std::int64_t>(1, m_width);
    m_bandRows = static_cast<int>(std::clamp<std::int64_t>(rows, 1, m_height));
}

std::unique_ptr<WorkerBuffers> CComposer::MakeWorker() const
{
    // Sized for a full band, so that the same worker can take the shorter last one too.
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
    // One more set of colour and alpha planes, 4 bytes for each float, spent only when some layer
    // knocks out.
    if (m_hasKnockout) {
        worker->knockoutBase = std::make_unique<CFileSizedBuffer>(SizeProduct({planes + 1, plane, 4}));
    }
    return worker;
}

bool CComposer::ComposeBand(WorkerBuffers& worker, const CPixelStore& store, int band,
                            const CBandsFinished& finished)
{
    const int y0 = band * m_bandRows;
    worker.turn = BandTurn{&finished, y0};
    // The last band may be short: at 64 rows a band and a height of 150, band 2 starts at row 128
    // and has 22.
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
    // The planes lie as far apart as this band's own pixels take, not a full band's, which is how
    // Flatten packs them.
    DrawSampleRows(store, worker.samples.Data(),
                   SampleLayout::Planar(planeBytes * m_rules.planes, pixels, m_rules.sampleBytes),
                   m_header, m_colourData, y0, rows, worker.lab.get());
    return true;
}

void CComposer::ClearLevel(WorkerBuffers& worker, int level) const
{
    // One call clears them all, as a level's planes follow each other without a gap.
    std::memset(Plane(worker, level, 0), 0,
                static_cast<std::size_t>(PlaneFloats() * (m_rules.planes + 1)) * sizeof(float));
}

// Copies the part of the area that falls in the band; the rest of the target plane stays as it
// was. The area must lie within the picture's width, because columns are not clipped here.
void CComposer::CopyPlaneArea(const float* from, float* to, const LayerRect& area, int y0, int rows) const
{
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * sizeof(float);
    for (int y = ya; y < yb; ++y) {
        const std::int64_t at = std::int64_t{y - y0} * m_width + area.left;
        std::memcpy(to + at, from + at, bytes);
    }
}

std::uint64_t CComposer::AreaPixels(const LayerRect& area, int y0, int rows)
{
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    // An empty overlap counts as 0; a negative height or width would turn into a huge number when
    // made unsigned.
    return ya < yb && area.left < area.right ? static_cast<std::uint64_t>(yb - ya) *
                                                   static_cast<std::uint64_t>(area.right - area.left)
                                             : 0;
}

void CComposer::ClearArea(WorkerBuffers& worker, int level, const LayerRect& area, int y0, int rows) const
{
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    worker.work += AreaPixels(area, y0, rows);
    const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * sizeof(float);
    // Up to and including planes, so that the alpha goes with the colours.
    for (int k = 0; k <= m_rules.planes; ++k) {
        for (int y = ya; y < yb; ++y) {
            std::memset(Plane(worker, level, k) + std::int64_t{y - y0} * m_width + area.left, 0, bytes);
        }
    }
}

void CComposer::CopyArea(WorkerBuffers& worker, int from, int to, const LayerRect& area, int y0,
                         int rows) const
{
    worker.work += AreaPixels(area, y0, rows);
    for (int k = 0; k <= m_rules.planes; ++k) {
        CopyPlaneArea(Plane(worker, from, k), Plane(worker, to, k), area, y0, rows);
    }
}

void CComposer::KeepCoverage(WorkerBuffers& worker, int y0, int rows) const
{
    if (m_coverage == nullptr) {
        return;
    }
    const float* alpha = Plane(worker, 0, m_rules.planes);
    std::uint8_t* out = m_coverage + std::int64_t{y0} * m_width;
    for (std::int64_t i = 0; i < std::int64_t{rows} * m_width; ++i) {
        // Rounded to the nearest level: an alpha of 0.5 gives 127.5 + 0.5, stored as 128.
        out[i] = static_cast<std::uint8_t>(std::clamp(alpha[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
}

void CComposer::Flatten(WorkerBuffers& worker, int rows) const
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
                // High byte first: 0.5 becomes 32768, written as 128 and then 0.
                out[2 * i] = static_cast<std::uint8_t>(sample >> 8);
                out[2 * i + 1] = static_cast<std::uint8_t>(sample);
            }
        }
    }
}

}  // namespace composing
