// The stand-in GDI's objects: DIB sections (24-bit, bottom-up, rows padded
// to 4 bytes, their pixels zeroed memory of their own), brushes, and what
// GetObject tells of a bitmap.

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/gdi/gdi_internal.h"
#include "platform/os/huge_page_memory.h"

using orvane::gdi::AddLiveHandle;
using orvane::gdi::ContextOf;
using orvane::gdi::GdiObject;
using orvane::gdi::HandlesLock;
using orvane::gdi::LiveHandles;
using orvane::gdi::ObjectKind;
using orvane::gdi::ObjectOf;
using orvane::gdi::ObjectOfLocked;
using orvane::gdi::StockBrush;
using orvane::gdi::StockBrushCount;

namespace {

// Windows refuses DIB sections beyond what a 32-bit size can describe.
constexpr std::int64_t kMaxDibBytes = std::numeric_limits<std::int32_t>::max();

}  // namespace

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index >= StockBrushCount()) {
        return nullptr;
    }
    return static_cast<HBRUSH>(&StockBrush(index));
}

// The lookup, the selection check and the erase happen under one lock, so if two threads delete
// the same handle, one succeeds and the other gets FALSE.
BOOL DeleteObject(HGDIOBJ object)
{
    std::unique_lock<std::mutex> lock(HandlesLock());
    GdiObject* gdiObject = ObjectOfLocked(object);
    if (gdiObject == nullptr) {
        return FALSE;
    }
    // Stock objects report success but stay usable, since they are shared and not allocated.
    if (gdiObject->stock) {
        return TRUE;
    }
    if (gdiObject->kind == ObjectKind::Bitmap) {
        auto* bitmap = static_cast<HBITMAP__*>(gdiObject);
        // The handle stays in the table here, so a later call can still delete the bitmap once
        // `selectedInto` is null.
        if (bitmap->selectedInto != nullptr) {
            return FALSE;  // Windows will not delete a bitmap a context still holds
        }
        // The handle leaves the table before its memory is freed, so no lookup can return a
        // dangling pointer. Freeing then runs without the lock and does not hold up other threads.
        LiveHandles().erase(object);
        lock.unlock();
        // This must equal the size that CreateDIBSection allocated, so stride and height may not
        // change during the bitmap's life.
        ReleaseZeroedMemory(bitmap->bits, static_cast<std::size_t>(bitmap->stride) *
                                              static_cast<std::size_t>(bitmap->header.biHeight));
        delete bitmap;
        return TRUE;
    }
    LiveHandles().erase(object);
    lock.unlock();
    delete static_cast<HBRUSH__*>(gdiObject);
    return TRUE;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset)
{
    // Cleared before any check, so that every failure leaves the caller with a null pointer.
    if (bits != nullptr) {
        *bits = nullptr;
    }
    if (info == nullptr || (dc != nullptr && ContextOf(dc) == nullptr) || usage != DIB_RGB_COLORS ||
        section != nullptr || offset != 0) {
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // A longer header is accepted, but only the BITMAPINFOHEADER part is kept. A negative height,
    // which means top-down rows, is refused.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight <= 0 ||
        header.biPlanes != 1 || header.biBitCount != 24 || header.biCompression != BI_RGB) {
        return nullptr;
    }
    // Rounds the row up to a multiple of 4: a width of 5 gives 15 bytes, stored as 16, while a
    // width of 4 stays at 12. The sum is done in 64 bits because three times a large width exceeds
    // 32.
    const std::int64_t stride = (std::int64_t{header.biWidth} * 3 + 3) & ~std::int64_t{3};
    const std::int64_t size = stride * header.biHeight;
    // For example, 30000 x 30000 needs 2,700,000,000 bytes, above the limit of 2,147,483,647, and
    // is refused.
    if (size > kMaxDibBytes) {
        return nullptr;
    }
    auto* bitmap = new (std::nothrow) HBITMAP__;
    if (bitmap == nullptr) {
        return nullptr;
    }
    // Like the pages Windows maps for a section, the pixels start as zeros.
    bitmap->bits = static_cast<BYTE*>(AllocateZeroedMemory(static_cast<std::size_t>(size)));
    if (bitmap->bits == nullptr) {
        delete bitmap;
        return nullptr;
    }
    bitmap->kind = ObjectKind::Bitmap;
    bitmap->stock = false;
    bitmap->header = header;
    bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap->stride = static_cast<LONG>(stride);
    // Comes last, because other threads' lookups can find the bitmap from here on and its fields
    // must be complete.
    AddLiveHandle(static_cast<HGDIOBJ>(bitmap));
    if (bits != nullptr) {
        *bits = bitmap->bits;
    }
    return bitmap;
}

// The buffer size picks the answer: a DIBSECTION if it fits and the bitmap has bits, else a BITMAP
// if that fits, else 0 with nothing written.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    GdiObject* gdiObject = ObjectOf(object);
    if (gdiObject == nullptr || gdiObject->kind != ObjectKind::Bitmap) {
        return 0;
    }
    const auto* bitmap = static_cast<HBITMAP__*>(gdiObject);
    BITMAP plain{};
    plain.bmWidth = bitmap->header.biWidth;
    plain.bmHeight = bitmap->header.biHeight;
    plain.bmWidthBytes = bitmap->stride;
    plain.bmPlanes = 1;
    plain.bmBitsPixel = bitmap->header.biBitCount;
    plain.bmBits = bitmap->bits;
    const bool isSection = bitmap->bits != nullptr;
    if (buffer == nullptr) {
        // Windows reports the size of a BITMAP here, for DIB sections too.
        return static_cast<int>(sizeof(BITMAP));
    }
    if (isSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION section{};
        section.dsBm = plain;
        section.dsBmih = bitmap->header;
        // Computed here because the creator's header may hold another value: a 5 x 2 section has a
        // stride of 16 and reports 32.
        section.dsBmih.biSizeImage =
            static_cast<DWORD>(bitmap->stride) * static_cast<DWORD>(bitmap->header.biHeight);
        std::memcpy(buffer, &section, sizeof section);
        return static_cast<int>(sizeof section);
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(buffer, &plain, sizeof plain);
        return static_cast<int>(sizeof plain);
    }
    return 0;
}
