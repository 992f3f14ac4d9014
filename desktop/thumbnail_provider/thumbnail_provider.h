// The thumbnail provider: Explorer's thumbnail process hands it a file as a
// stream (IInitializeWithStream, the only kind of initialisation it accepts,
// so that it always runs isolated from Explorer) and asks for a bitmap of at
// most cx pixels a side (IThumbnailProvider). The picture is the loader's,
// shrunk by the same area average as orvane-cli thumbnail.
#pragma once

#include <windows.h>
// After windows.h:
#include <propsys.h>
#include <thumbcache.h>

class CThumbnailProvider final : public IThumbnailProvider, public IInitializeWithStream {
   public:
    CThumbnailProvider();
    CThumbnailProvider(const CThumbnailProvider&) = delete;
    CThumbnailProvider& operator=(const CThumbnailProvider&) = delete;

    // IUnknown
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    IFACEMETHODIMP_(ULONG) AddRef() override;
    IFACEMETHODIMP_(ULONG) Release() override;

    // IInitializeWithStream: keeps the stream until the provider goes.
    IFACEMETHODIMP Initialize(IStream* stream, DWORD mode) override;

    // IThumbnailProvider
    IFACEMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

   private:
    ~CThumbnailProvider();

    volatile LONG m_references = 1;
    IStream* m_stream = nullptr;
};
