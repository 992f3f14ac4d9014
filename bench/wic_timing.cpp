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
#include <string>
#include <vector>

#include "bench/windows_clock.h"
#include "desktop/wic_decoder/wic_identifiers.h"
#include "tests/support/com_client.h"

namespace {

void Check(HRESULT result, const char* what)
{
    if (FAILED(result)) {
        std::fprintf(stderr, "%s: 0x%08lx\n", what, static_cast<unsigned long>(result));
        std::exit(1);
    }
}

// A fresh decoder initialised on a fresh file stream, and its frame.
IWICBitmapFrameDecode* DecodeFrame(IClassFactory* factory, const std::wstring& path)
{
    IStream* stream = nullptr;
    Check(psdtest::OpenFileStream(path, &stream), "SHCreateStreamOnFileEx");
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane_bench_wic DLL FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    psdtest::ComInitialised com;
    IClassFactory* factory = psdtest::DllClassFactory(argv[1], kPsdDecoderClsid);
    if (factory == nullptr) {
        std::fprintf(stderr, "%s cannot be loaded or has no class factory for the decoder\n", argv[1]);
        return 1;
    }
    IWICImagingFactory* wic = nullptr;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&wic)),
          "WIC imaging factory");
    const std::wstring path = psdtest::Wide(argv[2]);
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
    return 0;
}
