/*
 * Answers WIC's questions about the single frame and copies out its pixels, all from the document
 * held in m_document. Whether the picture has an alpha plane decides both the format reported and
 * the bytes per pixel CopyPixels writes, so the two must change together. Colour contexts and the
 * thumbnail are passed on to helpers that work on the whole document. The calls need no order,
 * since none keeps anything for the next.
 */
#include "desktop/wic_decoder/psd_frame_decode.h"

#include <cstdint>
#include <cstring>

#include "desktop/wic_decoder/psd_bitmap_decoder.h"

namespace {

// Bytes per pixel in the caller's buffer; the held picture's colour rows take 3 either way.
std::uint64_t BytesPerPixel(const DibView& picture)
{
    return picture.alpha != nullptr ? 4 : 3;
}

}  // namespace

IFACEMETHODIMP CPsdFrameDecode::QueryInterface(REFIID riid, void** ppv)
{
    // A null ppv and every other interface go to the base. The caller gets a reference of its own,
    // hence AddRef.
    if (ppv != nullptr && IsEqualIID(riid, __uuidof(IWICBitmapSource))) {
        *ppv = static_cast<IWICBitmapSource*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
}

IFACEMETHODIMP CPsdFrameDecode::GetSize(UINT* width, UINT* height)
{
    if (width == nullptr || height == nullptr) {
        return E_INVALIDARG;
    }
    *width = static_cast<UINT>(m_document->Picture().width);
    *height = static_cast<UINT>(m_document->Picture().height);
    return S_OK;
}

IFACEMETHODIMP CPsdFrameDecode::GetPixelFormat(WICPixelFormatGUID* format)
{
    if (format == nullptr) {
        return E_INVALIDARG;
    }
    *format =
        m_document->Picture().alpha != nullptr ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    return S_OK;
}

IFACEMETHODIMP CPsdFrameDecode::GetResolution(double* dpiX, double* dpiY)
{
    if (dpiX == nullptr || dpiY == nullptr) {
        return E_INVALIDARG;
    }
    *dpiX = m_document->DpiX();
    *dpiY = m_document->DpiY();
    return S_OK;
}

IFACEMETHODIMP CPsdFrameDecode::CopyPalette(IWICPalette* /*palette*/)
{
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

// WIC's contract: a null rectangle is the whole frame; the rectangle must
// lie inside the frame; the stride must hold a row of it and the buffer
// every row up to the last one's end. Rows are copied top-down from the
// bottom-up bitmap, so nothing is drawn again.
IFACEMETHODIMP CPsdFrameDecode::CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer)
{
    const DibView& picture = m_document->Picture();
    const WICRect whole = {0, 0, picture.width, picture.height};
    const WICRect area = rect != nullptr ? *rect : whole;
    // The far edges are tested by subtraction because X + Width could overflow. In a picture 100
    // wide, X 60 with Width 50 fails as 60 > 50, and Width 120 gives -20, which even X 0 exceeds.
    if (area.X < 0 || area.Y < 0 || area.Width < 0 || area.Height < 0 ||
        area.X > picture.width - area.Width || area.Y > picture.height - area.Height) {
        return E_INVALIDARG;
    }
    // An empty rectangle succeeds before the buffer is looked at, and Height - 1 below cannot go
    // negative.
    if (area.Width == 0 || area.Height == 0) {
        return S_OK;
    }
    if (buffer == nullptr) {
        return E_INVALIDARG;
    }
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(area.Width) * BytesPerPixel(picture);
    if (stride < rowBytes) {
        return E_INVALIDARG;
    }
    // The last row needs only its pixels, not a full stride: 10 BGRA pixels by 3 rows at stride 64
    // need 64 * 2 + 40 = 168 bytes. In 64 bits the product cannot wrap.
    if (std::uint64_t{stride} * static_cast<std::uint64_t>(area.Height - 1) + rowBytes > bufferSize) {
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    }
    for (INT y = 0; y < area.Height; ++y) {
        const BYTE* source = picture.TopDownRow(area.Y + y) + static_cast<std::size_t>(area.X) * 3;
        BYTE* target = buffer + static_cast<std::size_t>(y) * stride;
        if (picture.alpha == nullptr) {
            std::memcpy(target, source, static_cast<std::size_t>(rowBytes));
            continue;
        }
        // The held picture keeps its alpha as a plane beside the pixels.
        const BYTE* alpha = picture.AlphaRow(area.Y + y) + area.X;
        for (INT x = 0; x < area.Width; ++x, source += 3, target += 4) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target[3] = alpha[x];
        }
    }
    return S_OK;
}

IFACEMETHODIMP CPsdFrameDecode::GetMetadataQueryReader(IWICMetadataQueryReader** reader)
{
    // Cleared so that a caller ignoring the error finds null.
    if (reader != nullptr) {
        *reader = nullptr;
    }
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

IFACEMETHODIMP CPsdFrameDecode::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount)
{
    return DocumentColorContexts(*m_document, count, contexts, actualCount);
}

IFACEMETHODIMP CPsdFrameDecode::GetThumbnail(IWICBitmapSource** thumbnail)
{
    return DocumentThumbnail(*m_document, thumbnail);
}
