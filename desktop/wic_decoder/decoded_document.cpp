#include "desktop/wic_decoder/decoded_document.h"

#include <wincodec.h>

#include <new>

#include "desktop/com/stream_bytes.h"
#include "desktop/wic_decoder/document_resolution.h"
#include "desktop/wic_decoder/resource_blocks.h"
#include "picture/picture_service.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"

namespace {

constexpr std::int16_t kIccProfile = 1039;
constexpr std::int16_t kThumbnail = 1036;
// The thumbnail resource's fixed fields before its image data, and the
// format that says the data is a JFIF file.
constexpr std::size_t kThumbnailFixedPart = 28;
constexpr std::uint8_t kJpegFormat = 1;

std::vector<BYTE> CopyOf(ResourceBytes resource)
{
    return resource.data == nullptr ? std::vector<BYTE>()
                                    : std::vector<BYTE>(resource.data, resource.data + resource.size);
}

// The thumbnail's JFIF bytes; empty when the document has none in that form
// (the older resource holds raw BGR data, which helps no client here).
std::vector<BYTE> JpegThumbnailOf(const BYTE* bytes, std::size_t size)
{
    const ResourceBytes resource = FindResourceBlock(bytes, size, kThumbnail);
    if (resource.data == nullptr || resource.size <= kThumbnailFixedPart || resource.data[0] != 0 ||
        resource.data[1] != 0 || resource.data[2] != 0 || resource.data[3] != kJpegFormat) {
        return {};
    }
    return std::vector<BYTE>(resource.data + kThumbnailFixedPart, resource.data + resource.size);
}

}  // namespace

HRESULT CDecodedDocument::Decode(IStream* stream, std::shared_ptr<const CDecodedDocument>& document)
{
    document.reset();
    std::unique_ptr<CFileSizedBuffer> bytes;
    std::size_t size = 0;
    const HRESULT read = ReadWholeStream(stream, bytes, size);
    if (FAILED(read)) {
        return read;
    }
    PsdHeaderFields header;
    if (!ProbeHeader(bytes->Data(), size, header)) {
        return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    }
    CPsdImageLoader loader;
    loader.KeepTransparency(true);
    PictureLoad load = LoadPicture(loader, PictureInput::FromMemory(bytes->Data(), size));
    if (!load.Drawn()) {
        return WINCODEC_ERR_BADIMAGE;
    }
    auto made = std::make_shared<CDecodedDocument>(std::move(load.picture));
    const DocumentResolution resolution = ResolutionOf(loader);
    made->m_dpiX = resolution.dpiX;
    made->m_dpiY = resolution.dpiY;
    made->m_iccProfile = CopyOf(FindResourceBlock(bytes->Data(), size, kIccProfile));
    made->m_jpegThumbnail = JpegThumbnailOf(bytes->Data(), size);
    document = std::move(made);
    return S_OK;
}
