// The pixel walk's benchmark scene, shared by the Google Benchmark walk and
// the portable walk timer that the Windows build runs: a square planar sample
// buffer of one colour mode, of the input generator's gradient, noisy and
// flat tiles (the noise a few levels around a slow gradient, as a camera's
// would be), and a 24-bit DIB section selected into a memory context to draw
// it into.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32_gdi.h"
#include "psd/decode/sample_layout.h"
#include "psd/psd_image_loader.h"

struct WalkMode {
    const char* name;
    std::int16_t mode;
    std::int16_t channels;
    std::int16_t depth;
};

// A 24-bit DIB section as the loader makes its target bitmap.
HBITMAP CreateBenchSection(HDC screen, LONG width, LONG height);

// grey8, grey16, indexed8, rgb8, rgb16, cmyk8, cmyk16, multichannel8, lab8, lab16.
extern const WalkMode kWalkModes[10];

class CWalkScene {
   public:
    CWalkScene(const WalkMode& mode, int side);
    ~CWalkScene();
    CWalkScene(const CWalkScene&) = delete;
    CWalkScene& operator=(const CWalkScene&) = delete;

    // One walk over the whole buffer into the section; whether it drew.
    bool Draw() const;
    std::int64_t Pixels() const { return std::int64_t{m_header.width} * m_header.height; }

   private:
    std::vector<BYTE> m_planes;
    std::vector<BYTE> m_table;
    PsdHeaderFields m_header;
    ColourTableBlock m_colourData;
    SampleLayout m_layout;
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
};
