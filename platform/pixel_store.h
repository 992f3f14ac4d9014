// SetPixel for drawing a whole picture into the bitmap selected into a
// memory device context.
//
// Windows' own SetPixel is a call into the graphics driver for every pixel
// (about 300 ns a call under Wine, a whole picture taking many seconds).
// Where the selected bitmap is a 24-bit bottom-up DIB section, whose pixels
// are plain memory of a layout the DIB format fixes, this store finds those
// pixels once and then sets each one exactly as SetPixel would: blue, green,
// red at row H-1-y of the bottom-up bits, rows padded to 4 bytes, points
// outside the bitmap changing nothing. On anything else it calls SetPixel.
// The stand-in GDI of other platforms is answered by the same code.
//
// A direct store holds no GDI object: copies of it may set pixels of
// different rows from different threads while the context stays as it was.
#pragma once

#include <cstddef>

#include "platform/bgr_pixel.h"
#include "platform/win32_gdi.h"

class CPixelStore {
   public:
    // Finds the pixels of the bitmap now selected into `dc`, which must stay
    // selected, and alive, while the store is used.
    explicit CPixelStore(HDC dc);
    // Every pixel through GDI's SetPixel, whatever is selected: the plain
    // path that the direct store is compared with.
    static CPixelStore ThroughSetPixel(HDC dc);

    // Whether pixels are stored straight into the bitmap's bits.
    bool StoresDirectly() const { return m_topRow != nullptr; }

    void SetPixel(int x, int y, COLORREF colour) const
    {
        if (m_topRow == nullptr) {
            ::SetPixel(m_dc, x, y, colour);
            return;
        }
        // One unsigned comparison per axis also rejects negative coordinates.
        if (static_cast<unsigned>(x) >= m_width || static_cast<unsigned>(y) >= m_height) {
            return;
        }
        StoreBgrPixel(m_topRow + y * m_stride + std::ptrdiff_t{x} * 3, colour);
    }

   private:
    explicit CPixelStore(HDC dc, bool direct);

    HDC m_dc;
    BYTE* m_topRow = nullptr;     // the top row of the picture: the last row of the bits
    std::ptrdiff_t m_stride = 0;  // from one row of the picture to the one below it
    unsigned m_width = 0;
    unsigned m_height = 0;
};
