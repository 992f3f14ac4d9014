#include "desktop/thumbnail_provider/thumbnail_provider.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>

#include "desktop/com/stream_bytes.h"
#include "desktop/thumbnail_provider/thumbnail_bitmap.h"
#include "picture/picture_service.h"
#include "psd/psd_image_loader.h"

namespace {

// The file's picture shrunk to fit bound x bound, or the failure that
// stopped it: the stream's own, E_OUTOFMEMORY for a file beyond the memory
// budget, E_FAIL for a file that does not load or draws nothing.
HRESULT ThumbnailOf(IStream* stream, std::int32_t bound, CPicture& thumbnail)
{
    PictureLoad load;
    {
        StreamDocument document;
        const HRESULT read = ReadStreamDocument(stream, StreamExtent::kWhole, document);
        if (FAILED(read)) {
            return read;
        }
        if (!document.isDocument) {
            return E_FAIL;
        }
        CPsdImageLoader loader;
        loader.KeepTransparency(true);
        load = LoadPicture(loader, PictureInput::FromMemory(document.bytes->Data(), document.size));
    }  // the file's bytes go before the picture is scaled
    if (!load.Drawn()) {
        return E_FAIL;
    }
    thumbnail = FitPicture(load.picture, bound);
    return S_OK;
}

}  // namespace

CThumbnailProvider::~CThumbnailProvider()
{
    if (m_stream != nullptr) {
        m_stream->Release();
    }
}

IFACEMETHODIMP CThumbnailProvider::Initialize(IStream* stream, DWORD /*mode*/)
{
    if (stream == nullptr) {
        return E_INVALIDARG;
    }
    if (m_stream != nullptr) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    }
    m_stream = stream;
    m_stream->AddRef();
    return S_OK;
}

IFACEMETHODIMP CThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha)
{
    if (bitmap == nullptr || alpha == nullptr) {
        return E_POINTER;
    }
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    if (cx == 0) {
        return E_INVALIDARG;
    }
    if (m_stream == nullptr) {
        return E_UNEXPECTED;
    }
    const auto bound =
        static_cast<std::int32_t>(cx < static_cast<UINT>(std::numeric_limits<std::int32_t>::max())
                                      ? cx
                                      : std::numeric_limits<std::int32_t>::max());
    // Nothing may leave a COM method as an exception.
    try {
        CPicture thumbnail;
        const HRESULT made = ThumbnailOf(m_stream, bound, thumbnail);
        if (FAILED(made)) {
            return made;
        }
        *bitmap = MakeThumbnailBitmap(thumbnail.View());
        if (*bitmap == nullptr) {
            return E_OUTOFMEMORY;
        }
        // Explorer draws a thumbnail with alpha (premultiplied, as
        // AlphaBlend takes it) over its own background.
        *alpha = thumbnail.HasAlpha() ? WTSAT_ARGB : WTSAT_RGB;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
