#include "platform/pixel_store.h"

#include "platform/dib_section.h"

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
    DibSectionPixels pixels;
    if (!ReadDibSection(static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP)), pixels)) {
        return;  // another kind of bitmap, or a top-down section: SetPixel knows it
    }
    // Whatever GDI still has queued for the bitmap lands before its bits are
    // written here.
    GdiFlush();
    const auto rowBytes = static_cast<std::ptrdiff_t>(pixels.stride);
    m_topRow = pixels.bits + (std::ptrdiff_t{pixels.height} - 1) * rowBytes;
    m_stride = -rowBytes;
    m_width = static_cast<unsigned>(pixels.width);
    m_height = static_cast<unsigned>(pixels.height);
}
