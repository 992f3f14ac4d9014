// The Win32 GDI subset the loader and the viewer draw with: device-independent
// bitmap sections, memory device contexts, pixel access, rectangle fill and
// stretched blits. On Windows this is <windows.h> itself; elsewhere it is our
// own implementation with the same names, types, constants and signatures, so
// that code written against it compiles unchanged on both.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The same value as <windows.h>'s own RGB, built in DWORD throughout, so that
// code built with -Wsign-conversion can use it without an int to warn about.
#undef RGB
#define RGB(r, g, b) ((COLORREF)((DWORD)(BYTE)(r) | ((DWORD)(BYTE)(g) << 8) | ((DWORD)(BYTE)(b) << 16)))
#else

#include <cstddef>
#include <cstdint>

#include "platform/bgr_pixel.h"
#include "platform/win32_types.h"

#define BI_RGB 0L
#define DIB_RGB_COLORS 0
#define SRCCOPY ((DWORD)0x00CC0020)
#define CLR_INVALID ((COLORREF)0xFFFFFFFF)
#define OBJ_BITMAP 7

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

#define GR_GDIOBJECTS 0

// Stretch modes: how StretchBlt combines the source cells that fall into
// one destination cell when it shrinks.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// A device context of the stand-in. Only the drawing surface is laid out here,
// so that SetPixel, the hottest call of the program, compiles to a bounds check
// and a store; everything else about a context lives in platform/gdi.
struct HDC__ {
    struct Surface {
        BYTE* topRow = nullptr;     // first byte of the top row of pixels
        std::ptrdiff_t stride = 0;  // bytes from one row to the next one down
        LONG width = 0;             // 0 when nothing can be drawn on
        LONG height = 0;
        int bytesPerPixel = 0;  // 3 (DIB section) or 4 (window surface)
    } surface;
};

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
#define GetObject GetObjectA
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL GdiFlush();

HANDLE GetCurrentProcess();
DWORD GetGuiResources(HANDLE process, DWORD flags);

inline COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    if (dc == nullptr) {
        return CLR_INVALID;
    }
    // The surface is read whole, before any test: a loop of SetPixel calls then
    // reads it at every pixel whatever path each call takes, so the compiler
    // can read it once before the loop and keep it in registers (it would not
    // move reads that only some calls make). The empty asm only marks the
    // values as used here; it emits nothing.
    const HDC__::Surface surface = dc->surface;
    __asm__("" ::"r"(surface.topRow), "r"(surface.stride), "r"(surface.width), "r"(surface.height),
            "r"(surface.bytesPerPixel));
    // One unsigned comparison per axis also rejects negative coordinates.
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(surface.width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(surface.height)) {
        return CLR_INVALID;
    }
    StoreBgrPixel(surface.topRow + y * surface.stride + std::ptrdiff_t{x} * surface.bytesPerPixel, colour);
    return colour & 0x00FFFFFF;
}

#endif  // _WIN32
