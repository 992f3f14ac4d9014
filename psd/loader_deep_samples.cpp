// The loader's part in keeping a 16-bit document's samples: read from the
// composite at its place in the input after the picture is drawn.

#include <algorithm>

#include "platform/os/positional_read.h"
#include "psd/deep_samples.h"
#include "psd/psd_image_loader.h"

void CPsdImageLoader::ReadDeepSamplesOfComposite(const SectionOffsets& sections)
{
    if (m_loadStart < 0 || DeepColourChannels(m_header) == 0) {
        return;
    }
    const CPositionalFile input = Input();
    if (!input.Valid()) {
        return;
    }
    const std::uint64_t imageData = static_cast<std::uint64_t>(m_loadStart) + sections.imageData;
    ReadDeepSamples(input, m_header, imageData, m_transparency, m_deepSamples, std::max(1, m_threads));
}
