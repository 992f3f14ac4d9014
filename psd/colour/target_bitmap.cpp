// The target bitmap: a white 24-bit bottom-up DIB section of the image's size
// carrying its resolution, made against the screen's device context.

#include "psd/file_sized_memory.h"
#include "psd/psd_image_loader.h"

void CPsdImageLoader::ReplaceBitmap(HBITMAP bitmap)
{
    // A bitmap nobody took is the loader's own; it goes when it is replaced.
    if (m_hBitmap != nullptr && !m_bCurrentBitmapTaken) {
        DeleteObject(m_hBitmap);
    }
    m_hBitmap = bitmap;
    m_bCurrentBitmapTaken = false;
}

void CPsdImageLoader::CreateTargetBitmap(std::int32_t width, std::int32_t height, std::int32_t xPelsPerMeter,
                                         std::int32_t yPelsPerMeter, std::uint16_t bitCount, bool fillWhite)
{
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        // Never leave an earlier image's bitmap, of another size, to draw into.
        ReplaceBitmap(nullptr);
        return;
    }
    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;  // positive: bottom-up
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biXPelsPerMeter = xPelsPerMeter;
    header.biYPelsPerMeter = yPelsPerMeter;
    header.biClrUsed = 0;
    header.biClrImportant = 0;

    // The earlier bitmap goes first, so that the two are never held at once.
    ReplaceBitmap(nullptr);
    // The pixels' size is the file's to decide, as the sample buffer's is: the
    // memory budget bounds it too, counted with the buffers still held. Without
    // this, an image of zero channels (which needs no sample buffer at all)
    // could make a 2 GB bitmap from a 100-byte file.
    const std::int64_t rowBytes = (std::int64_t{width} * bitCount + 31) / 32 * 4;
    if (width > 0 && height > 0 && !FileSizedBudgetAllows(SizeProduct({rowBytes, height}))) {
        ReleaseDC(nullptr, screen);
        return;
    }
    void* pixels = nullptr;
    ReplaceBitmap(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (m_hBitmap != nullptr && fillWhite) {
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ previous = SelectObject(memory, m_hBitmap);
        const RECT whole = {0, 0, width, height};
        FillRect(memory, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    ReleaseDC(nullptr, screen);
}
