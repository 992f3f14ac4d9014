/*
 * Builds small PSD files for the loader's tests and records where their fields lie. FixtureSet
 * lists the cases; Make turns a header and optional section contents into bytes through
 * PsdBuilder, then hands the finished bytes to MapFields. MapFields follows the lengths stored in
 * the file, read big-endian by Be, so the offsets stay right when a section's contents change.
 */
#include "tests/support/fixture_set.h"

#include <cstdint>
#include <stdexcept>

#include "tests/support/layer_builder.h"

namespace psdtest {

namespace {

std::uint32_t Be(const Bytes& file, std::size_t offset, int width)
{
    // The whole field must fit: one that starts inside the file but ends past it throws too.
    if (offset + static_cast<std::size_t>(width) > file.size()) {
        throw std::out_of_range("fixture field past the end of the file");
    }
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = value << 8 | file[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

// The resources every loader field comes from, in one section.
Bytes EveryResource()
{
    Bytes thumbnail = Concat({Be32(1), Be32(2), Be32(1), Be32(8), Be32(8), Be32(4), Be16(24), Be16(1)});
    thumbnail.insert(thumbnail.end(), {0xFF, 0xD8, 0xFF, 0xD9, 0x00});  // odd: rounded up
    return Concat({
        ResolutionBlock(72, 300),
        ResourceBlock(1000, Concat({Be16(3), Be16(2), Be16(2), Be16(8), Be16(3)})),
        ResourceBlock(1007, Concat({Be16(0), Be16(1), Be16(2), Be16(3), Be16(0), Be16(100), {1, 0}})),
        ResourceBlock(1036, thumbnail),
        ResourceBlock(1033,
                      Concat({Be32(1), Be32(1), Be32(1), Be32(4), Be32(4), Be32(4), Be16(24), Be16(1)})),
        ResourceBlock(1034, Be16(1), "c"),
        ResourceBlock(1037, Be32(120), "angle"),
        ResourceBlock(1046, Be16(4)),
        ResourceBlock(1047, Be16(2)),
        ResourceBlock(4000, {'x', 'm', 'p'}, "unknown"),
    });
}

Bytes GreyTable()
{
    // Three runs of 256, not triples: entry 1 is bytes 1, 257 and 513, holding 1, 254 and 7. The
    // third run wraps at a byte, so entry 37 gives 259 - 256 = 3. The runs differ, so mixing them
    // up changes the colours.
    Bytes table(768);
    for (std::size_t i = 0; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(i);
        table[256 + i] = static_cast<std::uint8_t>(255 - i);
        table[512 + i] = static_cast<std::uint8_t>(i * 7);
    }
    return table;
}

Fixture Make(std::string name, const PsdHeader& header, bool runLength, const Bytes& resources = {},
             const Bytes& colourData = {}, const Bytes& layers = {})
{
    const Planes planes = PatternPlanes(header.channels, header.width, header.height, header.depth);
    PsdBuilder builder(header);
    builder.ColourData(colourData).ResourceSection(resources).LayerSection(layers);
    if (runLength) {
        builder.RunLengthImage(planes);
    } else {
        builder.RawImage(planes);
    }
    Fixture fixture{std::move(name), builder.Build(), {}};
    fixture.fields = MapFields(fixture.bytes);
    return fixture;
}

// A document saved without a real composite, whose picture comes from its
// layers: a run-length backdrop, then a group in multiply holding a ZIP layer
// with prediction, transparency and a mask, with a layer clipped to it.
Bytes LayersWithoutComposite()
{
    Layer backdrop = PixelLayer(0, 0, 3, 4, {Bytes(12, 0xC0), Bytes(12, 0x40), Bytes(12, 0x80)});
    Layer end;
    // Layers are listed from the bottom up, so this divider of type 3 precedes the group's members
    // and the folder of type 1 follows them.
    end.sectionType = 3;
    end.hidden = true;
    // Covers rows -1 to 1 and columns 1 to 4, so it overhangs the 3 x 4 backdrop above and on the
    // right.
    Layer inner = PixelLayer(-1, 1, 3, 4, {Bytes(12, 0x20), Bytes(12, 0xF0), Bytes(12, 0x60)}, Bytes(12, 0x99));
    inner.compression = ChannelCompression::kZipPredicted;
    inner.hasMask = true;
    inner.mask = {0, 0, 2, 2, 255, 0, Bytes(4, 0x50)};
    inner.fillOpacity = 200;
    Layer clipped = PixelLayer(0, 0, 2, 2, {Bytes(4, 0x10), Bytes(4, 0x10), Bytes(4, 0xFF)});
    clipped.clipped = true;
    clipped.compression = ChannelCompression::kRaw;
    clipped.blendMode = "scrn";
    Layer folder;
    folder.sectionType = 1;
    folder.blendMode = "mul ";
    folder.sectionBlendMode = "mul ";
    folder.opacity = 180;
    return LayerSectionBody({backdrop, end, inner, clipped, folder});
}

}  // namespace

FieldMap MapFields(const Bytes& file)
{
    FieldMap map;
    const auto channels = static_cast<std::size_t>(Be(file, 12, 2));
    const auto height = static_cast<std::size_t>(Be(file, 14, 4));
    const auto width = static_cast<std::size_t>(Be(file, 18, 4));
    const auto sampleBytes = static_cast<std::size_t>(Be(file, 22, 2) / 8);
    const auto mode = Be(file, 24, 2);

    // Each length is followed by its data, so the next field lies 4 plus that length further on: a
    // 768-byte colour table puts the resource length at 26 + 4 + 768 = 798.
    map.resourceLength = map.colourLength + 4 + Be(file, map.colourLength, 4);
    map.resourceBlocks = map.resourceLength + 4;
    map.resourceEnd = map.resourceBlocks + Be(file, map.resourceLength, 4);
    for (std::size_t block = map.resourceBlocks; block < map.resourceEnd;) {
        const std::size_t nameLength = file.at(block + 6);
        // Length byte and name together take an even number of bytes: an empty name puts the size
        // field at block + 8, "angle" at block + 12.
        const std::size_t sizeField = block + 7 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
        map.resourceSizes.push_back(sizeField);
        const std::size_t size = Be(file, sizeField, 4);
        // The size leaves out the pad byte: the 33-byte thumbnail takes 34.
        block = sizeField + 4 + size + size % 2;
    }
    map.layerLength = map.resourceEnd;
    map.method = map.layerLength + 4 + Be(file, map.layerLength, 4);
    map.runLength = Be(file, map.method, 2) == 1;
    const std::size_t data = map.method + 2;
    const std::size_t pixels = width * height;
    if (map.runLength) {
        map.drawnFrom = data;
        // Starts past the table of 2-byte row lengths, one per row and channel. The packed rows
        // follow without gaps, so the walk needs none of those lengths.
        for (std::size_t at = data + 2 * channels * height; at < file.size();) {
            map.runHeaders.push_back(at);
            const std::uint8_t header = file[at];
            // A header n below 128 precedes n + 1 literal bytes, one above 128 a single byte to
            // repeat, and 128 stands alone. Header 2 thus moves on 4 bytes.
            at += header < 128 ? std::size_t{header} + 2u : header == 128 ? 1u : 2u;
        }
    } else if (mode == 3) {
        // The first three planes; at 16 bits the very last low byte is
        // passed over uncounted.
        map.drawnFrom = data + 3 * pixels * sampleBytes - (sampleBytes == 2 ? 1 : 0);
    } else if (mode == 9) {
        // An alpha plane is not counted: lab16_raw_alpha needs 3 x 4 x 2 = 24 of its 32 sample
        // bytes.
        map.drawnFrom = data + 3 * pixels * sampleBytes;
    } else {
        // Counts all planes. The set's raw files that come this way have just the channels their
        // mode reads; a surplus plane would push the offset too far.
        map.drawnFrom = data + channels * pixels * sampleBytes;
    }
    return map;
}

std::vector<Fixture> FixtureSet()
{
    std::vector<Fixture> set;
    set.push_back(Make("grey8_raw_every_resource", {1, 2, 3, 8, 1}, false, EveryResource()));
    // The layer section is nine filler bytes, not layer records; MapFields steps over it by its
    // length.
    set.push_back(
        Make("grey8_rle_layers", {1, 3, 5, 8, 1}, true, ResolutionBlock(96, 96), {}, Bytes(9, 0x11)));
    set.push_back(Make("grey16_rle_alpha", {2, 2, 3, 16, 1}, true));
    set.push_back(Make("duotone8_raw", {1, 2, 2, 8, 8}, false, {}, {'d', 'u', 'o', 't', 'o', 'n', 'e'}));
    set.push_back(Make("indexed8_raw_table", {1, 2, 3, 8, 2}, false,
                       Concat({ResourceBlock(1046, Be16(256)), ResourceBlock(1047, Be16(7))}), GreyTable()));
    set.push_back(Make("rgb8_rle_every_resource", {3, 3, 4, 8, 3}, true, EveryResource()));
    set.push_back(Make("rgb16_raw", {3, 2, 2, 16, 3}, false));
    set.push_back(Make("rgba8_rle", {4, 2, 3, 8, 3}, true, ResolutionBlock(300, 300)));
    set.push_back(Make("cmyk8_raw", {4, 2, 2, 8, 4}, false));
    set.push_back(Make("cmyk16_rle", {5, 2, 2, 16, 4}, true));
    set.push_back(Make("multichannel8_rle", {3, 2, 2, 8, 7}, true));
    set.push_back(Make("lab8_rle", {3, 2, 3, 8, 9}, true));
    set.push_back(Make("lab16_raw_alpha", {4, 2, 2, 16, 9}, false, {}, {}, Bytes(6, 0x22)));
    // The image data still holds the pattern, but the version info says it is no real composite.
    set.push_back(Make("rgb8_rle_layers_without_composite", {3, 3, 4, 8, 3}, true, VersionInfoBlock(false), {},
                       LayersWithoutComposite()));
    return set;
}

}  // namespace psdtest
