#include "picture/picture.h"

#include <utility>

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

void CPicture::DropAlpha()
{
    m_alpha = std::vector<std::uint8_t>();
    m_view.alpha = nullptr;
}

void CPicture::SetColourProfile(std::vector<std::uint8_t> profile)
{
    m_colourProfile = std::move(profile);
    m_view.colourProfile = m_colourProfile.empty() ? nullptr : m_colourProfile.data();
    m_view.colourProfileSize = m_colourProfile.size();
}
