#include "picture/picture.h"

#include <utility>

#include "psd/file_sized_memory.h"

CPicture::CPicture(ScaledPicture pixels) : m_pixels(std::move(pixels))
{
    m_view = m_pixels.View();
}

CPicture::CPicture(CPicture&& other) noexcept
{
    TakeFrom(other);
}

CPicture& CPicture::operator=(CPicture&& other) noexcept
{
    if (this != &other) {
        TakeFrom(other);
    }
    return *this;
}

void CPicture::TakeFrom(CPicture& other)
{
    // Moving a vector keeps its block, and a bitmap's pixels stay where the
    // system put them, so the view still points at the pixels it read.
    m_bitmap = std::move(other.m_bitmap);
    m_pixels = std::move(other.m_pixels);
    m_alpha = std::move(other.m_alpha);
    m_colourProfile = std::move(other.m_colourProfile);
    m_deep = std::move(other.m_deep);
    m_view = std::exchange(other.m_view, DibView{});
}

bool CPicture::FromBitmap(COwnedBitmap bitmap, CPicture& picture)
{
    DibView view;
    if (!ReadDib(bitmap.Get(), view)) {
        return false;
    }
    picture = CPicture();
    picture.m_bitmap = std::move(bitmap);
    picture.m_view = view;
    return true;
}

void CPicture::SetAlpha(std::vector<std::uint8_t> alpha)
{
    const std::size_t pixels = static_cast<std::size_t>(m_view.width > 0 ? m_view.width : 0) *
                               static_cast<std::size_t>(m_view.height > 0 ? m_view.height : 0);
    if (alpha.empty() || alpha.size() != pixels) {
        return;
    }
    m_alpha = std::move(alpha);
    m_view.alpha = m_alpha.data();
}

void CPicture::SetColourProfile(std::vector<std::uint8_t> profile)
{
    m_colourProfile = std::move(profile);
    m_view.colourProfile = m_colourProfile.empty() ? nullptr : m_colourProfile.data();
    m_view.colourProfileSize = m_colourProfile.size();
}

void CPicture::SetDeepSamples(DeepSamples samples)
{
    if (Empty() || samples.width != m_view.width || samples.height != m_view.height ||
        static_cast<std::size_t>(samples.channels) != m_view.WrittenChannels() ||
        samples.Size() != samples.RowBytes() * static_cast<std::size_t>(samples.height)) {
        return;
    }
    m_deep = std::move(samples);
    m_view.deep = m_deep.Data();
    m_view.deepStride = m_deep.RowBytes();
}

void CPicture::WidenToSixteenBits()
{
    if (Empty() || HasDeepSamples()) {
        return;
    }
    // Its size is the document's, so it keeps within the loader's budget.
    const int channels = static_cast<int>(m_view.WrittenChannels());
    DeepSamples wide;
    if (!FileSizedBudgetAllows(SizeProduct({m_view.width, m_view.height, channels, 2})) ||
        !wide.Allocate(m_view.width, m_view.height, channels)) {
        return;  // the picture stays as it is, at 8 bits
    }
    const auto width = static_cast<std::size_t>(m_view.width);
    for (std::int32_t y = 0; y < m_view.height; ++y) {
        const BYTE* source = m_view.TopDownRow(y);
        std::uint8_t* out = wide.Data() + static_cast<std::size_t>(y) * wide.RowBytes();
        for (std::size_t x = 0; x < width; ++x, source += 3) {
            // v x 257 is v in both bytes.
            const auto put = [&out](BYTE value) {
                *out++ = value;
                *out++ = value;
            };
            if (m_view.grey) {
                put(source[0]);
            } else {
                put(source[2]);
                put(source[1]);
                put(source[0]);
            }
            if (m_view.alpha != nullptr) {
                put(m_view.AlphaRow(y)[x]);
            }
        }
    }
    SetDeepSamples(std::move(wide));
}

void CPicture::DropDeepSamples()
{
    m_deep = DeepSamples();
    m_view.deep = nullptr;
    m_view.deepStride = 0;
}
