// The WIC decoder of Photoshop documents: WIC hands it a stream
// (Initialize), which it decodes once into a CDecodedDocument; its one
// frame reads that picture. Both threading models are allowed (WIC creates
// codecs from any apartment): the decoder's state changes only in
// Initialize, under a lock, and the document never changes.
#pragma once

#include <windows.h>
// After windows.h:
#include <wincodec.h>

#include <memory>

#include "desktop/com/com_object.h"
#include "desktop/wic_decoder/decoded_document.h"

class CPsdBitmapDecoder final : public ComObject<CPsdBitmapDecoder, IWICBitmapDecoder> {
   public:
    CPsdBitmapDecoder();

    // IWICBitmapDecoder
    IFACEMETHODIMP QueryCapability(IStream* stream, DWORD* capability) override;
    IFACEMETHODIMP Initialize(IStream* stream, WICDecodeOptions options) override;
    IFACEMETHODIMP GetContainerFormat(GUID* format) override;
    IFACEMETHODIMP GetDecoderInfo(IWICBitmapDecoderInfo** info) override;
    IFACEMETHODIMP CopyPalette(IWICPalette* palette) override;
    IFACEMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
    IFACEMETHODIMP GetPreview(IWICBitmapSource** preview) override;
    IFACEMETHODIMP GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) override;
    IFACEMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override;
    IFACEMETHODIMP GetFrameCount(UINT* count) override;
    IFACEMETHODIMP GetFrame(UINT index, IWICBitmapFrameDecode** frame) override;

   private:
    friend ComObject;
    ~CPsdBitmapDecoder();

    std::shared_ptr<const CDecodedDocument> Document();

    CRITICAL_SECTION m_lock;
    std::shared_ptr<const CDecodedDocument> m_document;
};

// What a document gives both the decoder and its frame: its ICC profile as
// WIC's colour context, and its JPEG thumbnail decoded by WIC's own JPEG
// decoder.
HRESULT DocumentColorContexts(const CDecodedDocument& document, UINT count, IWICColorContext** contexts,
                              UINT* actualCount);
HRESULT DocumentThumbnail(const CDecodedDocument& document, IWICBitmapSource** thumbnail);
