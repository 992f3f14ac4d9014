// System colours.

#include "platform/user/window_internal.h"

namespace orvane::user {

QColor DialogBackground()
{
    return ColourOf(GetSysColor(COLOR_3DFACE));
}

// A COLORREF keeps red in its lowest byte, so the channels are taken out one by one: 0x000000FF
// becomes pure red.
QColor ColourOf(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

}  // namespace orvane::user

DWORD GetSysColor(int index)
{
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWFRAME:
            return RGB(100, 100, 100);
        case COLOR_3DFACE:
            return RGB(240, 240, 240);
        // An index not listed above gives black, not an error.
        default:
            return RGB(0, 0, 0);
    }
}
