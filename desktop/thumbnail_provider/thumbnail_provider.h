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

#include "desktop/com/com_object.h"

class CThumbnailProvider final : public ComObject<CThumbnailProvider, IThumbnailProvider, IInitializeWithStream> {
   public:
    CThumbnailProvider() = default;

    // IInitializeWithStream: keeps the stream until the provider goes.
    IFACEMETHODIMP Initialize(IStream* stream, DWORD mode) override;

    // IThumbnailProvider
    IFACEMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

   private:
    friend ComObject;
    ~CThumbnailProvider();

    IStream* m_stream = nullptr;
};
