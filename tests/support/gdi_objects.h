// Leak checks count the process's live GDI objects with GetGuiResources. Wine
// answers that call with 0 whatever is alive, so a test that counts skips
// itself where the count does not move when an object is made.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32_gdi.h"

namespace psdtest {

// The GDI objects and device contexts this process holds now.
inline DWORD LiveGdiObjects()
{
    return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
}

// A DIB section made on the screen's device context, or null when refused.
inline HBITMAP MakeDibSection(LONG width, LONG height, WORD bitCount = 24, LONG xPelsPerMeter = 0,
                              LONG yPelsPerMeter = 0)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biXPelsPerMeter = xPelsPerMeter;
    info.bmiHeader.biYPelsPerMeter = yPelsPerMeter;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// A memory context holding `bitmap` for the length of a test step.
class SelectedBitmap {
   public:
    explicit SelectedBitmap(HBITMAP bitmap) : m_dc(CreateCompatibleDC(nullptr))
    {
        m_previous = SelectObject(m_dc, bitmap);
    }
    ~SelectedBitmap()
    {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
    }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    HDC Dc() const { return m_dc; }

   private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

inline bool SystemCountsGdiObjects()
{
    const DWORD before = LiveGdiObjects();
    HDC probe = CreateCompatibleDC(nullptr);
    const DWORD during = LiveGdiObjects();
    DeleteDC(probe);
    return during > before;
}

}  // namespace psdtest

// At the top of a test that counts GDI objects.
#define ORVANE_REQUIRE_GDI_OBJECT_COUNT()   \
    if (!psdtest::SystemCountsGdiObjects()) \
    GTEST_SKIP() << "this system does not count GDI objects (GetGuiResources answers 0)"
