#include "desktop/wic_decoder/decoded_document.h"

#include <wincodec.h>

#include <new>

#include "desktop/com/stream_bytes.h"
#include "desktop/wic_decoder/document_resolution.h"
#include "picture/picture_service.h"
#include "psd/psd_image_loader.h"
#include "psd/resource_lookup.h"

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
    StreamDocument read;
    const HRESULT result = ReadStreamDocument(stream, StreamExtent::kWhole, read);
    if (FAILED(result)) {
        return result;
    }
    if (!read.isDocument) {
        return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    }
    const BYTE* bytes = read.bytes->Data();
    CPsdImageLoader loader;
    loader.KeepTransparency(true);
    PictureLoad load = LoadPicture(loader, PictureInput::FromMemory(bytes, read.size));
    if (!load.Drawn()) {
        return WINCODEC_ERR_BADIMAGE;
    }
    auto made = std::make_shared<CDecodedDocument>(std::move(load.picture));
    const DocumentResolution resolution = ResolutionOf(loader);
    made->m_dpiX = resolution.dpiX;
    made->m_dpiY = resolution.dpiY;
    made->m_iccProfile = CopyOf(FindResourceBlock(bytes, read.size, kIccProfile));
    made->m_jpegThumbnail = JpegThumbnailOf(bytes, read.size);
    document = std::move(made);
    return S_OK;
}
