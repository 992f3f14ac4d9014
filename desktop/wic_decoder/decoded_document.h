// A document as the WIC decoder holds it: decoded once, when the decoder is
// initialised, into the loader's bitmap, which every frame and every
// CopyPixels then reads; beside it the resources WIC asks for separately
// (the ICC profile, the JPEG thumbnail) and the resolution. Shared between
// the decoder and its frames, which may outlive it, and never changed once
// made, so that any thread may read it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/dib_view.h"

class CDecodedDocument {
   public:
    // The stream's document decoded, or the failure that stopped it: the
    // stream's own, E_OUTOFMEMORY beyond the memory budget,
    // WINCODEC_ERR_UNKNOWNIMAGEFORMAT for bytes that are no version-1
    // document, WINCODEC_ERR_BADIMAGE for one that does not load or draws
    // nothing.
    static HRESULT Decode(IStream* stream, std::shared_ptr<const CDecodedDocument>& document);

    explicit CDecodedDocument(HBITMAP bitmap) : m_bitmap(bitmap) {}
    ~CDecodedDocument();
    CDecodedDocument(const CDecodedDocument&) = delete;
    CDecodedDocument& operator=(const CDecodedDocument&) = delete;

    const DibView& Picture() const { return m_picture; }
    double DpiX() const { return m_dpiX; }
    double DpiY() const { return m_dpiY; }
    // Empty when the document has none.
    const std::vector<BYTE>& IccProfile() const { return m_iccProfile; }
    const std::vector<BYTE>& JpegThumbnail() const { return m_jpegThumbnail; }

   private:
    HBITMAP m_bitmap;
    DibView m_picture;
    double m_dpiX = 96.0;
    double m_dpiY = 96.0;
    std::vector<BYTE> m_iccProfile;
    std::vector<BYTE> m_jpegThumbnail;
};
