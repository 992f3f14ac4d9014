// PNG output on Windows through the system's own encoder, the Windows Imaging
// Component: one 24bppBGR frame (the bitmap's own byte order) handed the rows
// top first, written through a stream over the caller's FILE. WIC takes the
// resolution in dots per inch and writes pHYs in pixels per metre.

#include "imaging/image_writers.h"

#include <cstring>

#include <wincodec.h>
#include <windows.h>

#include "imaging/stdio_stream.h"
#include "imaging/system_error_text.h"

namespace {

// COM on this thread for as long as the object lives. A thread that already
// runs COM in another apartment model keeps it, and COM is usable there too.
class ComScope {
   public:
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_result)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    bool Usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }
    HRESULT Result() const { return m_result; }

   private:
    HRESULT m_result;
};

// One reference to a COM object, released when it goes.
template <typename Interface>
class ComRef {
   public:
    ComRef() = default;
    explicit ComRef(Interface* object) : m_object(object) {}
    ~ComRef()
    {
        if (m_object != nullptr) {
            m_object->Release();
        }
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* operator->() const { return m_object; }
    Interface* Get() const { return m_object; }
    Interface** Out() { return &m_object; }  // for a call that hands out a reference

   private:
    Interface* m_object = nullptr;
};

std::string Describe(const char* step, HRESULT result)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    const std::string reason = SystemErrorText(static_cast<DWORD>(result));
    return std::string("PNG encoding failed: ") + step + " (" + code + (reason.empty() ? "" : ": " + reason) +
           ")";
}

// The resolution to hand WIC so that its pHYs holds exactly `pelsPerMetre`.
// An inch is 0.0254 m. Wine's encoder rounds dots per inch / 0.0254 to the
// nearest whole number; the quarter pixel keeps the exact value under that
// and under an encoder that truncates instead.
double DotsPerInch(std::int32_t pelsPerMetre)
{
    return (pelsPerMetre + 0.25) * 0.0254;
}

bool Encode(const DibView& picture, IStream* stream, std::string& error)
{
    ComRef<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()));
    if (FAILED(result)) {
        error = Describe("no imaging factory", result);
        return false;
    }
    ComRef<IWICBitmapEncoder> encoder;
    result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out());
    if (FAILED(result)) {
        error = Describe("no PNG encoder", result);
        return false;
    }
    if (FAILED(result = encoder->Initialize(stream, WICBitmapEncoderNoCache))) {
        error = Describe("the encoder did not start", result);
        return false;
    }
    ComRef<IWICBitmapFrameEncode> frame;
    ComRef<IPropertyBag2> options;
    if (FAILED(result = encoder->CreateNewFrame(frame.Out(), options.Out())) ||
        FAILED(result = frame->Initialize(options.Get()))) {
        error = Describe("no frame", result);
        return false;
    }
    if (FAILED(result =
                   frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height)))) {
        error = Describe("the size was refused", result);
        return false;
    }
    // pHYs holds unsigned values; a resolution that is not positive has no
    // honest place in it and is left out.
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0 &&
        FAILED(result = frame->SetResolution(DotsPerInch(picture.xPelsPerMeter),
                                             DotsPerInch(picture.yPelsPerMeter)))) {
        error = Describe("the resolution was refused", result);
        return false;
    }
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(result = frame->SetPixelFormat(&format))) {
        error = Describe("the pixel format was refused", result);
        return false;
    }
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
        error = "PNG encoding failed: the encoder does not take 24-bit BGR pixels";
        return false;
    }
    const UINT rowBytes = static_cast<UINT>(picture.stride);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        // WritePixels only reads the row, whatever its signature says.
        BYTE* row = const_cast<BYTE*>(picture.TopDownRow(y));
        if (FAILED(result = frame->WritePixels(1, rowBytes, rowBytes, row))) {
            error = Describe("a row was not taken", result);
            return false;
        }
    }
    if (FAILED(result = frame->Commit()) || FAILED(result = encoder->Commit())) {
        error = Describe("the file was not finished", result);
        return false;
    }
    return true;
}

}  // namespace

bool PngExportAvailable()
{
    return true;
}

bool WritePng(const DibView& picture, std::FILE* file, std::string& error)
{
    const ComScope com;
    if (!com.Usable()) {
        error = Describe("COM did not start", com.Result());
        return false;
    }
    ComRef<IStream> stream(NewStdioStream(file));
    if (stream.Get() == nullptr) {
        error = "PNG encoding failed: out of memory";
        return false;
    }
    const bool encoded = Encode(picture, stream.Get(), error);
    // A failed write is the reason, whatever the encoder made of it.
    if (const int writeError = StdioStreamError(stream.Get()); writeError != 0) {
        error = std::string("write failed: ") + std::strerror(writeError);
        return false;
    }
    return encoded;
}
