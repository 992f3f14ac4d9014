/*
 * Gathers a picture's 16-bit samples, band by band, into one interleaved buffer. Plan fixes the
 * channels, Begin makes room and charges it to the budget, StoreBand fills rows, Finish decides
 * whether the result stands and TakeCaught hands it over. Bands share the plan and the buffer, and
 * one failed band spoils the whole through an atomic flag.
 */
#include "psd/decode/deep_capture.h"

#include <cstring>
#include <utility>

#include "psd/file_sized_memory.h"

namespace {

// `pixels` pixels of N channels from N planes of 16-bit samples, each
// pixel's samples side by side at `out`.
template <int N>
void Interleave(const std::uint8_t* const* planes, std::size_t pixels, std::uint8_t* out)
{
    for (std::size_t x = 0; x < pixels; ++x, out += 2 * N) {
        for (int k = 0; k < N; ++k) {
            std::memcpy(out + 2 * k, planes[k] + 2 * x, 2);
        }
    }
}

}  // namespace

void CDeepCapture::Plan(int colours, int alphaChannel)
{
    Reset();
    m_colours = colours > 0 ? colours : 0;
    // Without colours the alpha channel is dropped too, so Count() is 0 exactly when nothing is
    // asked for.
    m_alphaChannel = m_colours > 0 && alphaChannel >= 0 ? alphaChannel : -1;
}

void CDeepCapture::ReleaseCharge()
{
    ReleaseFileSizedCharge(m_charged);
    m_charged = 0;
}

void CDeepCapture::Reset()
{
    ReleaseCharge();
    m_samples = DeepSamples();
    m_failed.store(false, std::memory_order_relaxed);
    m_whole = false;
    m_colours = 0;
    m_alphaChannel = -1;
}

int CDeepCapture::ExtraChannel(int planesDrawn) const
{
    return m_samples.Present() && m_alphaChannel >= planesDrawn ? m_alphaChannel : -1;
}

bool CDeepCapture::Begin(std::int32_t width, std::int32_t height)
{
    ReleaseCharge();
    m_samples = DeepSamples();
    m_failed.store(false, std::memory_order_relaxed);
    m_whole = false;
    if (m_colours == 0) {
        return false;
    }
    // The last factor is the two bytes of a sample: 100 x 50 pixels of 4 channels take 40000
    // bytes. An empty picture or an overflowing product is turned away below.
    const std::int64_t bytes = SizeProduct({std::int64_t{width}, std::int64_t{height}, std::int64_t{Count()}, 2});
    if (bytes <= 0 || !FileSizedBudgetAllows(bytes) || !m_samples.Allocate(width, height, Count())) {
        return false;
    }
    // Tested just above; charged without a second test.
    ChargeFileSizedOutright(bytes);
    m_charged = bytes;
    return true;
}

void CDeepCapture::StoreBand(const std::uint8_t* samples, std::int64_t planeBytes, int planesDrawn, int firstRow,
                             int rows)
{
    const int count = Count();
    const std::uint8_t* planes[4] = {};
    if (!m_samples.Present() || count > 4 || m_colours > planesDrawn) {
        Fail();
        return;
    }
    for (int k = 0; k < count; ++k) {
        const int channel = k < m_colours ? k : m_alphaChannel;
        // The extra plane follows the drawn ones whatever its number in the file: with 3 planes
        // drawn, channel 5 is taken from plane 3.
        const int plane = channel < planesDrawn ? channel : planesDrawn;
        planes[k] = samples + std::int64_t{plane} * planeBytes;
    }
    // A band's rows are contiguous here as in the planes.
    const std::size_t pixels = static_cast<std::size_t>(rows) * static_cast<std::size_t>(m_samples.width);
    std::uint8_t* out = m_samples.Data() + static_cast<std::size_t>(firstRow) * m_samples.RowBytes();
    switch (count) {
        case 1:
            Interleave<1>(planes, pixels, out);
            break;
        case 2:
            Interleave<2>(planes, pixels, out);
            break;
        case 3:
            Interleave<3>(planes, pixels, out);
            break;
        default:
            Interleave<4>(planes, pixels, out);
            break;
    }
}

void CDeepCapture::Finish(bool drawn)
{
    // Kept after the decode they are the load's result, held uncharged as
    // samples read after it would be.
    ReleaseCharge();
    // The relaxed flag orders nothing by itself, so every band must have been stored before this
    // runs.
    m_whole = drawn && m_samples.Present() && !m_failed.load(std::memory_order_relaxed);
    if (!m_whole) {
        m_samples = DeepSamples();
    }
}

DeepSamples CDeepCapture::TakeCaught(int alphaChannel)
{
    DeepSamples caught;
    if (m_whole && alphaChannel == m_alphaChannel) {
        caught = std::move(m_samples);
    }
    // Drops samples that did not match as well as the plan, so a second call returns nothing.
    Reset();
    return caught;
}
