// A small builder of PSD files for tests: a header, the colour mode data, image
// resource blocks, a layer section and raw or PackBits image data, each of
// which can also be replaced by bytes of the test's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

using Bytes = std::vector<std::uint8_t>;

void AppendBe16(Bytes& out, std::uint32_t value);
void AppendBe32(Bytes& out, std::uint32_t value);
Bytes Be16(std::uint32_t value);
Bytes Be32(std::uint32_t value);
Bytes Concat(std::initializer_list<Bytes> parts);

// PackBits-encodes one row: repeat runs for three or more equal bytes,
// literal runs for the rest.
Bytes PackBits(const Bytes& row);

// One "8BIM" image resource block with its name, pad and even-rounded data.
Bytes ResourceBlock(std::int16_t id, const Bytes& data, const std::string& name = "");

// The resolution resource (1005) for whole pixels per inch, unit 1 (inches).
Bytes ResolutionBlock(std::int16_t horizontal, std::int16_t vertical);

struct PsdHeader {
    std::int16_t channels = 1;
    std::int32_t height = 1;
    std::int32_t width = 1;
    std::int16_t depth = 8;
    std::int16_t colourMode = 1;
};

// Channel planes: one Bytes per channel, H rows of W samples of depth/8
// bytes, most significant byte first.
using Planes = std::vector<Bytes>;

class PsdBuilder {
   public:
    explicit PsdBuilder(const PsdHeader& header) : m_header(header) {}

    PsdBuilder& ColourData(const Bytes& data);
    PsdBuilder& Resource(const Bytes& block);        // appended to the section
    PsdBuilder& ResourceSection(const Bytes& body);  // replaces the blocks
    PsdBuilder& LayerSection(const Bytes& body);
    PsdBuilder& RawImage(const Planes& planes);
    PsdBuilder& RunLengthImage(const Planes& planes);
    PsdBuilder& ImageData(const Bytes& section);  // method and data, as given

    Bytes Build() const;

   private:
    PsdHeader m_header;
    Bytes m_colourData;
    Bytes m_resources;
    Bytes m_layers;
    Bytes m_imageData;
};

// A grey or coloured test pattern: plane c, pixel i holds (i * 37 + c * 71 + 11) mod 256
// in each byte of its samples (16-bit samples get a distinct low byte).
Planes PatternPlanes(int channels, int width, int height, int depth);

// A whole file of the header's pattern planes, raw or run-length; an indexed
// one carries a colour table of 256 distinct entries and their count
// (resource 1046).
Bytes PatternFile(const PsdHeader& header, bool runLength);

// Writes bytes to a fresh file under the test temporary directory; the file
// is removed when the object goes.
class TempFile {
   public:
    explicit TempFile(const Bytes& contents, const std::string& suffix = ".psd");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }

   private:
    std::string m_path;
};

}  // namespace psdtest
