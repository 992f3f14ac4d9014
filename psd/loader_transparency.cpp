// The loader's part in keeping a document's transparency: the plane read
// from the composite after the picture is drawn, and the white matte taken
// out of the drawn pixels where the composite was matted.

#include <algorithm>

#include "platform/dib_section.h"
#include "platform/os/positional_read.h"
#include "psd/composite_transparency.h"
#include "psd/psd_image_loader.h"

void CPsdImageLoader::ReadTransparency(const SectionOffsets& sections)
{
    DibSectionPixels pixels;
    if (m_bPictureFromLayers) {
        // The layers were flattened over white with their coverage.
        if (m_layerCoverage.empty() || !ReadDibSection(m_hBitmap, pixels)) {
            return;
        }
        CompositeTransparency composed;
        composed.sign = TransparencySign::kComposedLayers;
        composed.matted = true;
        composed.width = pixels.width;
        composed.height = pixels.height;
        composed.alpha = std::move(m_layerCoverage);
        composed.anyTransparent =
            AnyBelowFull(composed.alpha, static_cast<std::size_t>(pixels.width), std::max(1, m_threads));
        RemoveWhiteMatte(pixels.bits, pixels.stride, composed, std::max(1, m_threads));
        m_transparency = std::move(composed);
        return;
    }
    if (m_loadStart < 0) {
        return;
    }
    const CPositionalFile input = Input();
    if (!input.Valid()) {
        return;
    }
    const std::uint64_t start = static_cast<std::uint64_t>(m_loadStart);
    const SectionOffsets inFile{start + sections.resources, start + sections.layers,
                                start + sections.imageData};
    CompositeTransparency transparency;
    if (!ReadCompositeTransparency(input, m_header, inFile, transparency, std::max(1, m_threads)) ||
        !ReadDibSection(m_hBitmap, pixels) || pixels.width != transparency.width ||
        pixels.height != transparency.height) {
        return;
    }
    transparency.matted = JudgeMatte(pixels.bits, pixels.stride, transparency, std::max(1, m_threads));
    if (transparency.matted) {
        RemoveWhiteMatte(pixels.bits, pixels.stride, transparency, std::max(1, m_threads));
    }
    m_transparency = std::move(transparency);
}
