/*
 * Fills a DibView's size, resolution and pixel pointer from a DIB section; alpha, profile, grey
 * and deep fields keep their values.
 */
#include "imaging/dib_view.h"

#include "platform/dib_section.h"

bool ReadDib(HBITMAP bitmap, DibView& view)
{
    DibSectionPixels pixels;
    if (!ReadDibSection(bitmap, pixels)) {
        return false;
    }
    view.width = pixels.width;
    view.height = pixels.height;
    view.stride = pixels.stride;
    view.bits = pixels.bits;
    view.xPelsPerMeter = pixels.xPelsPerMeter;
    view.yPelsPerMeter = pixels.yPelsPerMeter;
    return true;
}
