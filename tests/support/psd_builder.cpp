/*
 * Assembles PSD files in memory, byte by byte, and puts them on disk for tests. PsdBuilder keeps
 * each section as a byte vector without its length, and Build writes them in file order, so the
 * order of calls matters only between calls that touch the same section. PatternFile joins the
 * pieces into a whole document, and TempFile gives bytes a path for as long as it lives.
 */
#include "tests/support/psd_builder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
#define ORVANE_GETPID _getpid
#else
#include <unistd.h>
#define ORVANE_GETPID getpid
#endif

namespace psdtest {

// Keeps the low 16 bits and drops the rest: 0x1234 becomes 12 34.
void AppendBe16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void AppendBe32(Bytes& out, std::uint32_t value)
{
    AppendBe16(out, value >> 16);
    AppendBe16(out, value & 0xFFFF);
}

Bytes Be16(std::uint32_t value)
{
    Bytes out;
    AppendBe16(out, value);
    return out;
}

Bytes Be32(std::uint32_t value)
{
    Bytes out;
    AppendBe32(out, value);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Encodes one row: 7 7 7 1 2 becomes 254 7, then 1 1 2. Runs and literals both stop at 128 bytes,
// so run controls are 129 to 254 and literal controls 0 to 127; 128, which PackBits leaves without
// data, does not occur. An empty row gives no bytes.
Bytes PackBits(const Bytes& row)
{
    Bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) {
            ++run;
        }
        // A pair stays in a literal, since coding it as a run would save nothing.
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal run up to the next stretch of three equal bytes.
        std::size_t start = i;
        std::size_t length = 0;
        while (i < row.size() && length < 128) {
            // This cannot stop on the first pass, because the run found at `i` was shorter than
            // three. So `length` is at least 1 and the control byte does not wrap.
            if (i + 2 < row.size() && row[i] == row[i + 1] && row[i] == row[i + 2]) {
                break;
            }
            ++i;
            ++length;
        }
        out.push_back(static_cast<std::uint8_t>(length - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(start),
                   row.begin() + static_cast<std::ptrdiff_t>(start + length));
    }
    return out;
}

Bytes ResourceBlock(std::int16_t id, const Bytes& data, const std::string& name)
{
    Bytes out = {'8', 'B', 'I', 'M'};
    AppendBe16(out, static_cast<std::uint16_t>(id));
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    // The length byte and the name together must fill an even number of bytes, so an even name
    // gets a pad; an empty one becomes two zeros. Names must stay within 255 characters for the
    // length byte to hold.
    if (name.size() % 2 == 0) {
        out.push_back(0);
    }
    // The size leaves out the pad byte: three bytes of data are written as size 3 followed by four
    // bytes.
    AppendBe32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

Bytes ResolutionBlock(std::int16_t horizontal, std::int16_t vertical)
{
    const auto h = static_cast<std::uint16_t>(horizontal);
    const auto v = static_cast<std::uint16_t>(vertical);
    // Each resolution is 16.16 fixed point with a zero fraction, so 72 is written as 00 48 00 00,
    // followed by two unit fields of 1.
    return ResourceBlock(1005,
                         Concat({Be16(h), Be16(0), Be16(1), Be16(1), Be16(v), Be16(0), Be16(1), Be16(1)}));
}

PsdBuilder& PsdBuilder::ColourData(const Bytes& data)
{
    m_colourData = data;
    return *this;
}

// Appends, so blocks add up in the order of the calls.
PsdBuilder& PsdBuilder::Resource(const Bytes& block)
{
    m_resources.insert(m_resources.end(), block.begin(), block.end());
    return *this;
}

// Replaces the whole section, including blocks added before; later Resource calls append to this
// body.
PsdBuilder& PsdBuilder::ResourceSection(const Bytes& body)
{
    m_resources = body;
    return *this;
}

PsdBuilder& PsdBuilder::LayerSection(const Bytes& body)
{
    m_layers = body;
    return *this;
}

PsdBuilder& PsdBuilder::RawImage(const Planes& planes)
{
    m_imageData = Be16(0);
    for (const Bytes& plane : planes) {
        m_imageData.insert(m_imageData.end(), plane.begin(), plane.end());
    }
    return *this;
}

// The row sizes of all planes come before the first row's data, hence the two buffers. Each plane
// must hold height times `rowBytes` bytes, as the row iterators are not checked against its end.
// At width 29 and depth 16 a row is 58 bytes.
PsdBuilder& PsdBuilder::RunLengthImage(const Planes& planes)
{
    const std::size_t rowBytes =
        static_cast<std::size_t>(m_header.width) * static_cast<std::size_t>(m_header.depth / 8);
    Bytes counts;
    Bytes rows;
    for (const Bytes& plane : planes) {
        for (std::int32_t y = 0; y < m_header.height; ++y) {
            const auto begin =
                plane.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes);
            const Bytes encoded = PackBits(Bytes(begin, begin + static_cast<std::ptrdiff_t>(rowBytes)));
            AppendBe16(counts, static_cast<std::uint32_t>(encoded.size()));
            rows.insert(rows.end(), encoded.begin(), encoded.end());
        }
    }
    m_imageData = Concat({Be16(1), counts, rows});
    return *this;
}

// Taken as it is, so the section must bring its own compression field, unlike the planes given to
// RawImage.
PsdBuilder& PsdBuilder::ImageData(const Bytes& section)
{
    m_imageData = section;
    return *this;
}

Bytes PsdBuilder::Build() const
{
    Bytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    AppendBe16(out, static_cast<std::uint16_t>(m_header.channels));
    AppendBe32(out, static_cast<std::uint32_t>(m_header.height));
    AppendBe32(out, static_cast<std::uint32_t>(m_header.width));
    AppendBe16(out, static_cast<std::uint16_t>(m_header.depth));
    AppendBe16(out, static_cast<std::uint16_t>(m_header.colourMode));
    // An empty section still takes its four length bytes, without which the reader would lose its
    // place. The image data that follows has no length and runs to the end of the file.
    for (const Bytes* section : {&m_colourData, &m_resources, &m_layers}) {
        AppendBe32(out, static_cast<std::uint32_t>(section->size()));
        out.insert(out.end(), section->begin(), section->end());
    }
    out.insert(out.end(), m_imageData.begin(), m_imageData.end());
    return out;
}

Planes PatternPlanes(int channels, int width, int height, int depth)
{
    const int bytes = depth / 8;
    Planes planes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        Bytes& plane = planes[static_cast<std::size_t>(c)];
        for (int i = 0; i < width * height; ++i) {
            // Since 37 is odd, 256 successive samples of a plane all differ, so a misplaced sample
            // shows. At depth 8 no neighbours are equal, and PackBits finds only literals.
            const auto value = static_cast<std::uint8_t>((i * 37 + c * 71 + 11) % 256);
            plane.push_back(value);
            for (int b = 1; b < bytes; ++b) {
                // The XOR value is not zero, so the extra bytes differ from the first: at i = 1, c
                // = 0 the sample is 48, then 107.
                plane.push_back(static_cast<std::uint8_t>(value ^ (0x5A + b)));
            }
        }
    }
    return planes;
}

namespace {

std::string TemporaryDirectory()
{
    for (const char* name : {"TEST_TMPDIR", "TMPDIR", "TEMP", "TMP"}) {
        // A variable set to an empty string counts as unset, so the path does not start at the
        // root.
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "/tmp";
}

}  // namespace

TempFile::TempFile(const Bytes& contents, const std::string& suffix)
{
    // The process id separates test processes running side by side, and the atomic counter
    // separates files and threads within one.
    static std::atomic<unsigned> serial{0};
    m_path = TemporaryDirectory() + "/orvane-test-" + std::to_string(ORVANE_GETPID()) + "-" +
             std::to_string(serial++) + suffix;
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + m_path);
    }
}

TempFile::~TempFile()
{
    std::remove(m_path.c_str());
}

Bytes PatternFile(const PsdHeader& header, bool runLength)
{
    const Planes planes = PatternPlanes(header.channels, header.width, header.height, header.depth);
    PsdBuilder builder(header);
    // Mode 2 is indexed colour, whose samples are looked up in a table: 768 bytes are 256 entries
    // in three channels, and the resource carries the count of 256.
    if (header.colourMode == 2) {
        Bytes table(768);
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        builder.ColourData(table).Resource(ResourceBlock(1046, Be16(256)));
    }
    runLength ? builder.RunLengthImage(planes) : builder.RawImage(planes);
    return builder.Build();
}

}  // namespace psdtest
