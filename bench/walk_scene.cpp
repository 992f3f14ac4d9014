/*
 * Builds a repeatable picture in memory and draws it through the real pixel renderer, so that a
 * timing covers the walk alone. The constructor fills the planes, describes them with a header,
 * colour table and layout, and selects a bitmap into a memory context; Draw only reads these and
 * can be repeated. The destructor undoes the GDI set-up in reverse.
 */
#include "bench/walk_scene.h"

#include "platform/pixel_store.h"
#include "psd/colour/pixel_renderer.h"

const WalkMode kWalkModes[10] = {
    {"grey8", 1, 1, 8},  {"grey16", 1, 1, 16}, {"indexed8", 2, 1, 8}, {"rgb8", 3, 3, 8},
    {"rgb16", 3, 3, 16}, {"cmyk8", 4, 4, 8},   {"cmyk16", 4, 4, 16},  {"multichannel8", 7, 3, 8},
    {"lab8", 9, 3, 8},   {"lab16", 9, 3, 16},
};

HBITMAP CreateBenchSection(HDC screen, LONG width, LONG height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    return CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

CWalkScene::CWalkScene(const WalkMode& mode, int side)
{
    const std::int64_t pixels = std::int64_t{side} * side;
    const std::int64_t sampleBytes = mode.depth / 8;
    m_planes.resize(static_cast<std::size_t>(pixels * sampleBytes * mode.channels));
    // A fixed, non-zero start for the xorshift steps below: every run gets the same noise, and
    // zero would stay zero for ever.
    std::uint64_t noise = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < m_planes.size(); ++i) {
        const std::size_t channel = i / static_cast<std::size_t>(pixels * sampleBytes);
        const std::size_t pixel =
            i / static_cast<std::size_t>(sampleBytes) % static_cast<std::size_t>(pixels);
        const std::size_t x = pixel % static_cast<std::size_t>(side);
        const std::size_t y = pixel / static_cast<std::size_t>(side);
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        // Picks the tile's kind: 0 and 1 gradient, 2 and 3 noisy, 4 flat. At x 300, y 600, channel
        // 0 it is (1 + 6 + 0) % 5 = 2, so noisy.
        const std::size_t tile = (x / 256 + 3 * (y / 256) + channel) % 5;
        const std::size_t extent = static_cast<std::size_t>(side);
        std::size_t value = 0;
        if (tile < 2) {
            value = (x * 65535 / extent + y * 9000 / extent + channel * 20000) % 65536;
        } else if (tile < 4) {
            value = (y * 60000 / extent + channel * 5000) % 60000 + static_cast<std::size_t>(noise % 5000);
        } else {
            value = ((x / 256) * 7919 + (y / 256) * 104729 + channel * 31) % 65536;
        }
        // 16-bit samples are stored high byte first: 0x1234 puts 0x12 at the even index and 0x34
        // at the odd one. 8-bit samples keep only the high byte.
        const bool lowByte = sampleBytes == 2 && i % 2 == 1;
        m_planes[i] = static_cast<BYTE>(lowByte ? value : value >> 8);
    }
    m_table.resize(768);
    for (std::size_t i = 0; i < m_table.size(); ++i) {
        m_table[i] = static_cast<BYTE>(i * 5);
    }
    m_colourData.length = 768;
    // Points into m_table, which must not be resized from here on.
    m_colourData.data = m_table.data();
    m_colourData.held = 768;
    m_header.channels = mode.channels;
    m_header.width = side;
    m_header.height = side;
    m_header.depth = mode.depth;
    m_header.colourMode = mode.mode;
    m_layout = SampleLayout::Planar(static_cast<std::int64_t>(m_planes.size()), pixels, sampleBytes);

    HDC screen = GetDC(nullptr);
    m_bitmap = CreateBenchSection(screen, side, side);
    ReleaseDC(nullptr, screen);
    m_dc = CreateCompatibleDC(nullptr);
    m_previous = SelectObject(m_dc, m_bitmap);
}

CWalkScene::~CWalkScene()
{
    // A bitmap cannot be deleted while selected into a context, so the previous one goes back
    // first.
    SelectObject(m_dc, m_previous);
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
}

bool CWalkScene::Draw() const
{
    return DrawSamples(CPixelStore(m_dc), m_planes.data(), m_layout, m_header, m_colourData);
}
