// The hook between the load's stages and the layer composition: the layer
// section of the file being read, at its place, for a file that says its
// composite image is not real.

#include <algorithm>

#include "platform/positional_read.h"
#include "psd/layer_compose.h"
#include "psd/psd_image_loader.h"

namespace {

class CFileLayerBytes : public CLayerBytes {
   public:
    explicit CFileLayerBytes(std::FILE* file) : m_file(file) {}
    bool Valid() const { return m_file.Valid(); }
    std::uint64_t Size() const override { return m_file.Size(); }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const override
    {
        return count == 0 || m_file.ReadAt(offset, destination, count);
    }

   private:
    CPositionalFile m_file;
};

}  // namespace

void CPsdImageLoader::ComposePictureFromLayers(std::uint64_t sectionOffset)
{
    if (m_file == nullptr || m_loadStart < 0) {
        m_layerProblem = LayerProblemText(LayerProblem::kNotReadable);
        return;
    }
    const CFileLayerBytes file(m_file);
    if (!file.Valid()) {
        m_layerProblem = LayerProblemText(LayerProblem::kNotReadable);
        return;
    }
    const LayerComposition composed =
        ComposeLayers(file, static_cast<std::uint64_t>(m_loadStart) + sectionOffset, m_header, m_colourData,
                      m_hBitmap, m_threads > 1 ? PictureThreads() : 1);
    m_layerCount = composed.layers;
    m_bPictureFromLayers = composed.drawn;
    m_layerProblem = LayerProblemText(composed.problem);
}
