// A document as the WIC decoder holds it: decoded once, when the decoder is
// initialised, by the picture service into an owned picture (with its
// transparency plane where the document has transparency), which every
// frame and every CopyPixels then reads; beside it the resources WIC asks for separately
// (the ICC profile, the JPEG thumbnail) and the resolution. Shared between
// the decoder and its frames, which may outlive it, and never changed once
// made, so that any thread may read it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/picture.h"

class CDecodedDocument {
   public:
    // The stream's document decoded, or the failure that stopped it: the
    // stream's own, E_OUTOFMEMORY beyond the memory budget,
    // WINCODEC_ERR_UNKNOWNIMAGEFORMAT for bytes that are no version-1
    // document, WINCODEC_ERR_BADIMAGE for one that does not load or draws
    // nothing.
    static HRESULT Decode(IStream* stream, std::shared_ptr<const CDecodedDocument>& document);

    explicit CDecodedDocument(CPicture picture) : m_picture(std::move(picture)) {}
    CDecodedDocument(const CDecodedDocument&) = delete;
    CDecodedDocument& operator=(const CDecodedDocument&) = delete;

    // Bottom-up BGR rows, and beside them the alpha plane where there is
    // one (straight, not premultiplied, as WIC's 32bppBGRA is).
    const DibView& Picture() const { return m_picture.View(); }
    double DpiX() const { return m_dpiX; }
    double DpiY() const { return m_dpiY; }
    // Empty when the document has none.
    const std::vector<BYTE>& IccProfile() const { return m_iccProfile; }
    const std::vector<BYTE>& JpegThumbnail() const { return m_jpegThumbnail; }

   private:
    CPicture m_picture;
    double m_dpiX = 96.0;
    double m_dpiY = 96.0;
    std::vector<BYTE> m_iccProfile;
    std::vector<BYTE> m_jpegThumbnail;
};
