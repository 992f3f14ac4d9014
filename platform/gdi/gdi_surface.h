// What the stand-in GDI offers to the rest of platform/ beyond the Win32 names:
// device contexts over pixels that a window owns, the hooks through which
// GetDC and ReleaseDC reach windows, and a switch that makes the screen's
// device context unavailable, for tests of that failure.
#pragma once

#ifndef _WIN32

#include <cstddef>

#include "platform/win32_gdi.h"

// A device context that draws on pixels owned by the caller, for instance a
// window's back buffer. The pixels must outlive the context.
HDC GdiCreateSurfaceDC(BYTE* topRow, std::ptrdiff_t stride, LONG width, LONG height, int bytesPerPixel);
void GdiDeleteSurfaceDC(HDC dc);

using GdiWindowDcProvider = HDC (*)(HWND window);
using GdiWindowDcReleaser = int (*)(HWND window, HDC dc);
void GdiSetWindowDcHooks(GdiWindowDcProvider provider, GdiWindowDcReleaser releaser);

void GdiSetScreenAvailable(bool available);

#endif  // _WIN32
