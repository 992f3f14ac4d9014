// The WIC decoder in-process, as a WIC client runs it: the DLL's class
// factory, a file stream from SHCreateStreamOnFileEx, Initialize, the
// frame, and WIC's own IWICBitmapScaler over it to fit 256 x 256 (the scale
// a picture list or a preview asks for), timed beside the decode alone and
// beside CopyPixels of a 256 x 256 rectangle of the decoded frame, which
// must cost a copy, not a second decode.
//
//   orvane_bench_wic DLL FILE [ROUNDS]   interleaved rounds, medians
#include <windows.h>
// After windows.h:
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// {1214140a-9939-48e1-b34b-caa120cba9db}
const CLSID kDecoder = {0x1214140a, 0x9939, 0x48e1, {0xb3, 0x4b, 0xca, 0xa1, 0x20, 0xcb, 0xa9, 0xdb}};

double Now()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring Wide(const char* text)
{
    std::wstring wide(std::strlen(text) + 1, L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return wide;
}

void Check(HRESULT result, const char* what)
{
    if (FAILED(result)) {
        std::fprintf(stderr, "%s: 0x%08lx\n", what, static_cast<unsigned long>(result));
        std::exit(1);
    }
}

IClassFactory* LoadDecoderFactory(const char* dll)
{
    HMODULE module = LoadLibraryA(dll);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", dll);
        std::exit(1);
    }
    const auto getClass = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (getClass == nullptr ||
        FAILED(getClass(kDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        std::fprintf(stderr, "%s has no class factory for the decoder\n", dll);
        std::exit(1);
    }
    return factory;
}

// A fresh decoder initialised on a fresh file stream, and its frame.
IWICBitmapFrameDecode* DecodeFrame(IClassFactory* factory, const std::wstring& path)
{
    IStream* stream = nullptr;
    Check(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                 FALSE, nullptr, &stream),
          "SHCreateStreamOnFileEx");
    IWICBitmapDecoder* decoder = nullptr;
    Check(factory->CreateInstance(nullptr, __uuidof(IWICBitmapDecoder), reinterpret_cast<void**>(&decoder)),
          "CreateInstance");
    Check(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), "Initialize");
    stream->Release();
    IWICBitmapFrameDecode* frame = nullptr;
    Check(decoder->GetFrame(0, &frame), "GetFrame");
    decoder->Release();
    return frame;
}

// WIC's scaler over the frame to fit 256 x 256, its pixels copied out.
void Scale(IWICImagingFactory* wic, IWICBitmapFrameDecode* frame)
{
    UINT width = 0;
    UINT height = 0;
    Check(frame->GetSize(&width, &height), "GetSize");
    const UINT longer = std::max(width, height);
    const UINT w =
        std::max<UINT>(1, static_cast<UINT>(static_cast<unsigned long long>(width) * 256 / longer));
    const UINT h =
        std::max<UINT>(1, static_cast<UINT>(static_cast<unsigned long long>(height) * 256 / longer));
    IWICBitmapScaler* scaler = nullptr;
    Check(wic->CreateBitmapScaler(&scaler), "CreateBitmapScaler");
    Check(scaler->Initialize(frame, w, h, WICBitmapInterpolationModeFant), "scaler Initialize");
    std::vector<BYTE> pixels(static_cast<std::size_t>(w) * h * 3);
    Check(scaler->CopyPixels(nullptr, w * 3, static_cast<UINT>(pixels.size()), pixels.data()),
          "scaler CopyPixels");
    scaler->Release();
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane_bench_wic DLL FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IClassFactory* factory = LoadDecoderFactory(argv[1]);
    IWICImagingFactory* wic = nullptr;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&wic)),
          "WIC imaging factory");
    const std::wstring path = Wide(argv[2]);
    std::vector<double> decodeAndScale;
    std::vector<double> decodeAlone;
    std::vector<double> rectangle;
    std::vector<BYTE> block(256 * 256 * 3);
    for (int round = 0; round < rounds; ++round) {
        double start = Now();
        IWICBitmapFrameDecode* frame = DecodeFrame(factory, path);
        Scale(wic, frame);
        frame->Release();
        decodeAndScale.push_back(Now() - start);

        start = Now();
        frame = DecodeFrame(factory, path);
        decodeAlone.push_back(Now() - start);
        UINT width = 0;
        UINT height = 0;
        frame->GetSize(&width, &height);
        const WICRect rect = {static_cast<INT>(width / 2), static_cast<INT>(height / 3), 256, 256};
        start = Now();
        Check(frame->CopyPixels(&rect, 256 * 3, static_cast<UINT>(block.size()), block.data()), "CopyPixels");
        rectangle.push_back(Now() - start);
        frame->Release();
    }
    std::printf("decode + WIC scale to 256: %.3f s\n", Median(decodeAndScale));
    std::printf("decode alone:              %.3f s\n", Median(decodeAlone));
    std::printf("CopyPixels 256 x 256:      %.6f s\n", Median(rectangle));
    wic->Release();
    factory->Release();
    CoUninitialize();
    return 0;
}
