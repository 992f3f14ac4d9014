// The loader's part in keeping a document's transparency: the plane read
// from the composite after the picture is drawn, and the white matte taken
// out of the drawn pixels where the composite was matted.

#include "platform/dib_section.h"
#include "platform/os/positional_read.h"
#include "psd/composite_transparency.h"
#include "psd/psd_image_loader.h"

void CPsdImageLoader::ReadTransparency(const SectionOffsets& sections)
{
    // A picture composed from the layers is not the composite's.
    if (m_bPictureFromLayers || m_loadStart < 0) {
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
    DibSectionPixels pixels;
    if (!ReadCompositeTransparency(input, m_header, inFile, transparency) ||
        !ReadDibSection(m_hBitmap, pixels) || pixels.width != transparency.width ||
        pixels.height != transparency.height) {
        return;
    }
    transparency.matted = JudgeMatte(pixels.bits, pixels.stride, transparency);
    if (transparency.matted) {
        RemoveWhiteMatte(pixels.bits, pixels.stride, transparency);
    }
    m_transparency = std::move(transparency);
}
