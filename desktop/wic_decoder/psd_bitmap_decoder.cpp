/*
 * Lets WIC open PSD streams: a probe of the header tells whether a stream can be decoded, and
 * Initialize then decodes the whole of it into a document held by shared pointer. The calls that
 * need content (frame, frame count, thumbnail, colour contexts) take their own reference through
 * Document() and fail with WINCODEC_ERR_NOTINITIALIZED until Initialize has succeeded. Container
 * format and decoder info do not depend on it. The two Document... functions outside the class
 * work from a document alone, so they need no decoder.
 */
#include "desktop/wic_decoder/psd_bitmap_decoder.h"

#include <shlwapi.h>

#include <exception>
#include <new>

#include "desktop/wic_decoder/psd_frame_decode.h"
#include "desktop/wic_decoder/wic_identifiers.h"
#include "psd/header_probe.h"

namespace {

// WIC's own factory, for the component info and the thumbnail's JPEG.
HRESULT CreateImagingFactory(IWICImagingFactory** factory)
{
    // COM must already be initialised on the calling thread; the caller releases the factory.
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IWICImagingFactory), reinterpret_cast<void**>(factory));
}

// Whether the stream's next bytes are a version-1 header; the stream is
// left where it stood.
HRESULT ProbeStream(IStream* stream, bool& isDocument)
{
    isDocument = false;
    const LARGE_INTEGER none{};
    ULARGE_INTEGER start{};
    // A move of zero from the current position only reports where the stream stands, which need
    // not be its beginning.
    HRESULT result = stream->Seek(none, STREAM_SEEK_CUR, &start);
    if (FAILED(result)) {
        return result;
    }
    unsigned char header[kPsdHeaderBytes];
    ULONG read = 0;
    result = stream->Read(header, sizeof header, &read);
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    // The position is put back before the read's result is examined, so a failed read does not
    // leave the stream moved. If both calls fail, the read's error is the one returned.
    const HRESULT restored = stream->Seek(back, STREAM_SEEK_SET, nullptr);
    if (FAILED(result)) {
        return result;
    }
    PsdHeaderFields fields;
    // The count actually read is passed, not the buffer's size: after a short read the rest of the
    // header array is uninitialised.
    isDocument = ProbeHeader(header, read, fields);
    return restored;
}

}  // namespace

HRESULT DocumentColorContexts(const CDecodedDocument& document, UINT count, IWICColorContext** contexts,
                              UINT* actualCount)
{
    if (actualCount == nullptr || (count > 0 && contexts == nullptr)) {
        return E_INVALIDARG;
    }
    const std::vector<BYTE>& profile = document.IccProfile();
    *actualCount = profile.empty() ? 0 : 1;
    // A count of 0 is the size query: with a profile present it yields *actualCount = 1 and S_OK,
    // and contexts may be null. A second call with count 1 fills contexts[0]; further slots are
    // left untouched.
    if (profile.empty() || count == 0) {
        return S_OK;
    }
    if (contexts[0] == nullptr) {
        return E_INVALIDARG;
    }
    return contexts[0]->InitializeFromMemory(profile.data(), static_cast<UINT>(profile.size()));
}

HRESULT DocumentThumbnail(const CDecodedDocument& document, IWICBitmapSource** thumbnail)
{
    if (thumbnail == nullptr) {
        return E_INVALIDARG;
    }
    *thumbnail = nullptr;
    const std::vector<BYTE>& jpeg = document.JpegThumbnail();
    if (jpeg.empty()) {
        return WINCODEC_ERR_CODECNOTHUMBNAIL;
    }
    // A copy of the bytes, so that the JPEG decoder may outlive this
    // document.
    IStream* stream = SHCreateMemStream(jpeg.data(), static_cast<UINT>(jpeg.size()));
    if (stream == nullptr) {
        return E_OUTOFMEMORY;
    }
    IWICImagingFactory* factory = nullptr;
    HRESULT result = CreateImagingFactory(&factory);
    IWICBitmapDecoder* decoder = nullptr;
    if (SUCCEEDED(result)) {
        result = factory->CreateDecoderFromStream(stream, &GUID_ContainerFormatJpeg,
                                                  WICDecodeMetadataCacheOnDemand, &decoder);
        factory->Release();
    }
    // A decoder that was created keeps its own reference to the stream, so this one is dropped on
    // success and failure alike.
    stream->Release();
    IWICBitmapFrameDecode* frame = nullptr;
    if (SUCCEEDED(result)) {
        result = decoder->GetFrame(0, &frame);
        // Released whether or not GetFrame succeeded; a frame that was obtained carries its own
        // reference.
        decoder->Release();
    }
    if (FAILED(result)) {
        // A thumbnail WIC cannot read is no thumbnail.
        return WINCODEC_ERR_CODECNOTHUMBNAIL;
    }
    *thumbnail = frame;
    return S_OK;
}

CPsdBitmapDecoder::CPsdBitmapDecoder()
{
    InitializeCriticalSection(&m_lock);
}

CPsdBitmapDecoder::~CPsdBitmapDecoder()
{
    DeleteCriticalSection(&m_lock);
}

std::shared_ptr<const CDecodedDocument> CPsdBitmapDecoder::Document()
{
    // The pointer is copied under the lock, so callers can use the document after leaving it.
    // Initialize holds the same lock while decoding, so a call made meanwhile waits for the
    // outcome.
    EnterCriticalSection(&m_lock);
    std::shared_ptr<const CDecodedDocument> document = m_document;
    LeaveCriticalSection(&m_lock);
    return document;
}

IFACEMETHODIMP CPsdBitmapDecoder::QueryCapability(IStream* stream, DWORD* capability)
{
    if (stream == nullptr || capability == nullptr) {
        return E_INVALIDARG;
    }
    *capability = 0;
    bool isDocument = false;
    // Bytes that are no document are not an error here: the call returns S_OK with a capability of
    // 0. Decoder state is not touched, so no lock is taken.
    const HRESULT result = ProbeStream(stream, isDocument);
    if (FAILED(result)) {
        return result;
    }
    if (isDocument) {
        *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
    }
    return S_OK;
}

IFACEMETHODIMP CPsdBitmapDecoder::Initialize(IStream* stream, WICDecodeOptions /*options*/)
{
    if (stream == nullptr) {
        return E_INVALIDARG;
    }
    // Nothing may leave a COM method as an exception.
    try {
        EnterCriticalSection(&m_lock);
        HRESULT result = WINCODEC_ERR_WRONGSTATE;
        // One successful decode is final, and later calls get WINCODEC_ERR_WRONGSTATE. Decode
        // assigns the pointer only at its end, so after a failure it is still null and Initialize
        // may be tried again.
        if (m_document == nullptr) {
            result = CDecodedDocument::Decode(stream, m_document);
        }
        LeaveCriticalSection(&m_lock);
        return result;
    } catch (const std::bad_alloc&) {
        // An exception from Decode arrives with the lock still held; without this release, other
        // threads would block in Document() for good.
        LeaveCriticalSection(&m_lock);
        return E_OUTOFMEMORY;
    } catch (...) {
        LeaveCriticalSection(&m_lock);
        return E_FAIL;
    }
}

IFACEMETHODIMP CPsdBitmapDecoder::GetContainerFormat(GUID* format)
{
    if (format == nullptr) {
        return E_INVALIDARG;
    }
    *format = kPsdContainerFormat;
    return S_OK;
}

IFACEMETHODIMP CPsdBitmapDecoder::GetDecoderInfo(IWICBitmapDecoderInfo** info)
{
    if (info == nullptr) {
        return E_INVALIDARG;
    }
    *info = nullptr;
    IWICImagingFactory* factory = nullptr;
    HRESULT result = CreateImagingFactory(&factory);
    if (FAILED(result)) {
        return result;
    }
    IWICComponentInfo* component = nullptr;
    // Looked up by class identifier through WIC's component registration, so this works before
    // Initialize but fails where the decoder is not registered.
    result = factory->CreateComponentInfo(kPsdDecoderClsid, &component);
    factory->Release();
    if (FAILED(result)) {
        return result;
    }
    // QueryInterface adds the caller's reference, which is why the component can be released
    // whatever it returns.
    result = component->QueryInterface(__uuidof(IWICBitmapDecoderInfo), reinterpret_cast<void**>(info));
    component->Release();
    return result;
}

IFACEMETHODIMP CPsdBitmapDecoder::CopyPalette(IWICPalette* /*palette*/)
{
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

IFACEMETHODIMP CPsdBitmapDecoder::GetMetadataQueryReader(IWICMetadataQueryReader** reader)
{
    if (reader != nullptr) {
        *reader = nullptr;
    }
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

IFACEMETHODIMP CPsdBitmapDecoder::GetPreview(IWICBitmapSource** preview)
{
    if (preview != nullptr) {
        *preview = nullptr;
    }
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

IFACEMETHODIMP CPsdBitmapDecoder::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount)
{
    const std::shared_ptr<const CDecodedDocument> document = Document();
    if (document == nullptr) {
        return WINCODEC_ERR_NOTINITIALIZED;
    }
    return DocumentColorContexts(*document, count, contexts, actualCount);
}

IFACEMETHODIMP CPsdBitmapDecoder::GetThumbnail(IWICBitmapSource** thumbnail)
{
    const std::shared_ptr<const CDecodedDocument> document = Document();
    if (document == nullptr) {
        return WINCODEC_ERR_NOTINITIALIZED;
    }
    return DocumentThumbnail(*document, thumbnail);
}

IFACEMETHODIMP CPsdBitmapDecoder::GetFrameCount(UINT* count)
{
    if (count == nullptr) {
        return E_INVALIDARG;
    }
    // Before initialisation the count is still written, as 0, alongside the error.
    const bool initialised = Document() != nullptr;
    *count = initialised ? 1 : 0;
    return initialised ? S_OK : WINCODEC_ERR_NOTINITIALIZED;
}

IFACEMETHODIMP CPsdBitmapDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** frame)
{
    if (frame == nullptr) {
        return E_INVALIDARG;
    }
    *frame = nullptr;
    std::shared_ptr<const CDecodedDocument> document = Document();
    if (document == nullptr) {
        return WINCODEC_ERR_NOTINITIALIZED;
    }
    if (index != 0) {
        return WINCODEC_ERR_FRAMEMISSING;
    }
    // The frame gets its own share of the document, so it stays usable after the decoder is
    // released. The nothrow form turns a failed allocation into null, since this method has no try
    // block.
    auto* made = new (std::nothrow) CPsdFrameDecode(std::move(document));
    if (made == nullptr) {
        return E_OUTOFMEMORY;
    }
    *frame = made;  // the creator's reference
    return S_OK;
}
