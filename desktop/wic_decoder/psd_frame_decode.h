// The decoder's one frame: the decoded picture, 24-bit BGR, or 32-bit BGRA
// (straight alpha) where the document has transparency, copied out of the
// held picture for any rectangle at any stride.
#pragma once

#include <windows.h>
// After windows.h:
#include <wincodec.h>

#include <memory>

#include "desktop/com/com_object.h"
#include "desktop/wic_decoder/decoded_document.h"

class CPsdFrameDecode final : public ComObject<CPsdFrameDecode, IWICBitmapFrameDecode> {
   public:
    explicit CPsdFrameDecode(std::shared_ptr<const CDecodedDocument> document)
        : m_document(std::move(document))
    {
    }

    // IUnknown: the frame is an IWICBitmapSource too, which the base's table
    // of direct bases cannot name.
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IWICBitmapSource
    IFACEMETHODIMP GetSize(UINT* width, UINT* height) override;
    IFACEMETHODIMP GetPixelFormat(WICPixelFormatGUID* format) override;
    IFACEMETHODIMP GetResolution(double* dpiX, double* dpiY) override;
    IFACEMETHODIMP CopyPalette(IWICPalette* palette) override;
    IFACEMETHODIMP CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override;

    // IWICBitmapFrameDecode
    IFACEMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
    IFACEMETHODIMP GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) override;
    IFACEMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override;

   private:
    friend ComObject;
    ~CPsdFrameDecode() = default;

    const std::shared_ptr<const CDecodedDocument> m_document;
};
