#include "platform/pixel_store.h"

CPixelStore::CPixelStore(HDC dc) : CPixelStore(dc, true) {}

CPixelStore CPixelStore::ThroughSetPixel(HDC dc)
{
    return CPixelStore(dc, false);
}

CPixelStore::CPixelStore(HDC dc, bool direct) : m_dc(dc)
{
    if (!direct || dc == nullptr) {
        return;
    }
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION section{};
    if (bitmap == nullptr ||
        GetObject(bitmap, sizeof section, &section) != static_cast<int>(sizeof section)) {
        return;  // not a DIB section
    }
    const BITMAPINFOHEADER& header = section.dsBmih;
    const LONG width = section.dsBm.bmWidth;
    const LONG height = header.biHeight;
    if (section.dsBm.bmBits == nullptr || header.biBitCount != 24 || header.biCompression != BI_RGB ||
        width <= 0 || height <= 0) {
        return;  // another layout, or a top-down section: SetPixel knows it
    }
    // Whatever GDI still has queued for the bitmap lands before its bits are
    // written here.
    GdiFlush();
    const std::ptrdiff_t rowBytes = (std::ptrdiff_t{width} * 24 + 31) / 32 * 4;
    m_topRow = static_cast<BYTE*>(section.dsBm.bmBits) + (std::ptrdiff_t{height} - 1) * rowBytes;
    m_stride = -rowBytes;
    m_width = static_cast<unsigned>(width);
    m_height = static_cast<unsigned>(height);
}
