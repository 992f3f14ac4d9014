// The hook between the load's stages and the layer composition: the layer
// section of the file being read, at its place, for a file that says its
// composite image is not real.

#include <utility>

#include "platform/os/positional_read.h"
#include "psd/layers/layer_compose.h"
#include "psd/psd_image_loader.h"

void CPsdImageLoader::ComposePictureFromLayers(std::uint64_t sectionOffset)
{
    const CPositionalFile input = Input();
    if (!input.Valid() || m_loadStart < 0) {
        m_layerProblem = LayerProblem::kNotReadable;
        return;
    }
    const CLayerBytes file(input);
    // The layers compose over transparency; the coverage is kept where the
    // caller keeps the document's transparency (a picture without it, where
    // it cannot be held). Its pages are first touched by the composition's
    // threads.
    CAlphaPlane coverage;
    if (m_bKeepTransparency) {
        coverage.Allocate(static_cast<std::size_t>(m_header.width) *
                          static_cast<std::size_t>(m_header.height));
    }
    const LayerComposition composed = ComposeLayers(
        file, static_cast<std::uint64_t>(m_loadStart) + sectionOffset, m_header, m_colourData, m_hBitmap,
        m_threads > 1 ? PictureThreads() : 1, coverage.empty() ? nullptr : coverage.data(), m_globalAngle);
    if (composed.drawn) {
        m_layerCoverage = std::move(coverage);
    }
    m_layerCount = composed.layers;
    m_bPictureFromLayers = composed.drawn;
    m_layerProblem = composed.problem;
    m_compositionWork = composed.work;
    m_compositionWorkBound = composed.workBound;
}
