// The loader's part in keeping a 16-bit document's samples: caught by the
// banded paths as they decode the composite where they can be, and read
// from the composite at its place in the input after the picture is drawn
// where they were not.

#include <algorithm>

#include "platform/os/positional_read.h"
#include "psd/composite_transparency.h"
#include "psd/deep_samples.h"
#include "psd/psd_image_loader.h"

void CPsdImageLoader::PlanDeepCapture(const SectionOffsets& sections)
{
    m_deepCapture.Reset();
    const int colours = DeepColourChannels(m_header);
    // A picture composed from the layers keeps none of the composite's.
    if (!m_bKeepDeepSamples || colours == 0 || m_mergedDataFlag == 0 || m_loadStart < 0 || !m_bBandsAllowed) {
        return;
    }
    // The channel the transparency will be read from, if it is kept: the
    // same signs decide it before the data as after. Whether it turns out
    // opaque throughout is only known then; where it does, what was kept
    // beside the colours is not the shape asked for, and the samples are
    // read again.
    int alphaChannel = -1;
    if (m_bKeepTransparency) {
        const CPositionalFile input = Input();
        const auto start = static_cast<std::uint64_t>(m_loadStart);
        const SectionOffsets inFile{start + sections.resources, start + sections.layers,
                                    start + sections.imageData};
        int channel = -1;
        if (input.Valid() && FindTransparencyChannel(input, m_header, inFile, channel) != TransparencySign::kNone &&
            channel >= colours && channel < m_header.channels) {
            alphaChannel = channel;
        }
    }
    m_deepCapture.Plan(colours, alphaChannel);
}

void CPsdImageLoader::ReadDeepSamplesOfComposite(const SectionOffsets& sections)
{
    const int threads = std::max(1, m_threads);
    DeepSamples caught = m_deepCapture.TakeCaught(DeepAlphaChannel(m_header, m_transparency));
    if (caught.Present()) {
        m_bDeepSamplesFromDecode =
            KeepDeepSamplesRead(std::move(caught), m_header, m_transparency, m_deepSamples, threads);
        return;
    }
    if (m_loadStart < 0 || DeepColourChannels(m_header) == 0) {
        return;
    }
    const CPositionalFile input = Input();
    if (!input.Valid()) {
        return;
    }
    const std::uint64_t imageData = static_cast<std::uint64_t>(m_loadStart) + sections.imageData;
    ReadDeepSamples(input, m_header, imageData, m_transparency, m_deepSamples, threads);
}
