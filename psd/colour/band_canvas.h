// The bitmap a picture's bands are drawn into, selected into a memory device
// context for as long as the workers draw, with the store that sets its
// pixels; the same for the banded decode and the layer composer.
#pragma once

#include "platform/pixel_store.h"
#include "platform/win32_gdi.h"

class CBandCanvas {
   public:
    explicit CBandCanvas(HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(nullptr)), m_previous(SelectObject(m_dc, bitmap)), m_store(m_dc)
    {
    }
    ~CBandCanvas()
    {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
    }
    CBandCanvas(const CBandCanvas&) = delete;
    CBandCanvas& operator=(const CBandCanvas&) = delete;

    HDC Dc() const { return m_dc; }
    const CPixelStore& Store() const { return m_store; }

   private:
    HDC m_dc;
    HGDIOBJ m_previous;
    CPixelStore m_store;
};
