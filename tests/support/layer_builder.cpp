/*
 * Turns layer descriptions into the big-endian bytes of a PSD layer and mask section, and rewrites
 * a finished file so that its composite counts as absent. LayerSectionBody writes the layer
 * records into one buffer and the pixel data, encoded by ChannelData, into another, then joins
 * them, because the format puts the records before the first channel's data. Variable-sized parts
 * are built first and appended after their length, so no length is patched in later.
 * WithoutComposite goes the other way: it walks an existing file's sections by their lengths and
 * copies them around a changed resource section. No state is shared; the helpers append to the
 * buffer they are given.
 */
#include "tests/support/layer_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace psdtest {

namespace {

// Throws when fewer than four bytes remain at `at`, which is how WithoutComposite notices a
// truncated file. The bytes are widened to unsigned before shifting, so a first byte of 128 or
// more does not reach an int's sign bit.
std::uint32_t Read32(const Bytes& bytes, std::size_t at)
{
    if (at + 4 > bytes.size()) {
        throw std::runtime_error("file ends inside a length");
    }
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Writes exactly four bytes whatever the key's length: a shorter key is filled up with spaces and
// a longer one is cut, so the fields behind it keep their place.
void AppendKey(Bytes& out, const std::string& key)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(
            i < static_cast<int>(key.size()) ? key[static_cast<std::size_t>(i)] : ' '));
    }
}

// The length field gives the data without its padding byte. Five bytes of data get a length of 5
// but take 18 bytes in all: signature, key and length (12), data (5) and one zero.
void AppendBlock(Bytes& out, const std::string& key, const Bytes& data)
{
    AppendKey(out, "8BIM");
    AppendKey(out, key);
    AppendBe32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
}

Bytes Deflate(const Bytes& data)
{
    // compress needs the buffer's capacity in `size` and replaces it with the number of bytes
    // written, hence the worst-case allocation here and the resize after the call.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    out.resize(size);
    return out;
}

// The order is top, left, bottom, right. Negative coordinates go out in two's complement: -4
// becomes FF FF FF FC.
void AppendRect(Bytes& out, std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right)
{
    for (std::int32_t value : {top, left, bottom, right}) {
        AppendBe32(out, static_cast<std::uint32_t>(value));
    }
}

}  // namespace

// The enumerators' values are the codes stored in the file, so they can be written as they are.
// `samples` must hold height rows of width * depth / 8 bytes, since the run-length and prediction
// cases address it by row.
Bytes ChannelData(const Bytes& samples, int width, int height, int depth, ChannelCompression compression)
{
    Bytes out;
    AppendBe16(out, static_cast<std::uint32_t>(compression));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(depth / 8);
    switch (compression) {
        case ChannelCompression::kRaw:
            out.insert(out.end(), samples.begin(), samples.end());
            break;
        case ChannelCompression::kRunLength: {
            // The packed lengths of all rows come before the first packed row, so the lengths go
            // straight to `out` while the rows wait here.
            Bytes rows;
            for (int y = 0; y < height; ++y) {
                const auto begin =
                    samples.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes);
                const Bytes packed = PackBits(Bytes(begin, begin + static_cast<std::ptrdiff_t>(rowBytes)));
                AppendBe16(out, static_cast<std::uint32_t>(packed.size()));
                rows.insert(rows.end(), packed.begin(), packed.end());
            }
            out.insert(out.end(), rows.begin(), rows.end());
            break;
        }
        case ChannelCompression::kZip: {
            const Bytes packed = Deflate(samples);
            out.insert(out.end(), packed.begin(), packed.end());
            break;
        }
        case ChannelCompression::kZipPredicted: {
            Bytes deltas = samples;
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = deltas.data() + static_cast<std::size_t>(y) * rowBytes;
                if (depth == 8) {
                    // Runs from right to left so that row[x - 1] still holds its original value
                    // when it is subtracted. The row 10, 12, 15 becomes 10, 2, 3; the first sample
                    // stays. Differences wrap at 256: 5 after 250 is stored as 11.
                    for (std::size_t x = rowBytes; x-- > 1;) {
                        row[x] = static_cast<std::uint8_t>(row[x] - row[x - 1]);
                    }
                } else {
                    // Here the difference is taken between whole big-endian samples, not bytes, so
                    // a borrow crosses from the low byte to the high one: 0x0100 after 0x00FF is
                    // stored as 0x0001.
                    for (std::size_t x = rowBytes / 2; x-- > 1;) {
                        const unsigned value = static_cast<unsigned>((row[2 * x] << 8 | row[2 * x + 1]) -
                                                                     (row[2 * x - 2] << 8 | row[2 * x - 1]));
                        row[2 * x] = static_cast<std::uint8_t>(value >> 8);
                        row[2 * x + 1] = static_cast<std::uint8_t>(value);
                    }
                }
            }
            const Bytes packed = Deflate(deltas);
            out.insert(out.end(), packed.begin(), packed.end());
            break;
        }
    }
    return out;
}

// Layers are written in the order given, which the format reads from the bottom of the stack up.
// The result starts with the layer info's length or, at 16 bits, with two empty lengths; the
// section's own length is not part of it.
Bytes LayerSectionBody(const std::vector<Layer>& layers, int depth)
{
    Bytes info;
    AppendBe16(info, static_cast<std::uint32_t>(layers.size()));
    Bytes channelData;
    for (const Layer& layer : layers) {
        AppendRect(info, layer.top, layer.left, layer.bottom, layer.right);
        // Encoded before the rest of the record is written, because the record states the number
        // of channels and each one's encoded length.
        std::vector<std::pair<std::int16_t, Bytes>> channels;
        for (const LayerChannel& channel : layer.channels) {
            channels.emplace_back(channel.id,
                                  layer.channelsWithoutData
                                      ? Bytes()
                                      : ChannelData(channel.samples, layer.right - layer.left,
                                                    layer.bottom - layer.top, depth, layer.compression));
        }
        // Mask channels follow the layer's own and are encoded over the mask's rectangle, not the
        // layer's. They carry data even when channelsWithoutData empties the others.
        if (layer.hasMask) {
            channels.emplace_back(-2,
                                  ChannelData(layer.mask.samples, layer.mask.right - layer.mask.left,
                                              layer.mask.bottom - layer.mask.top, depth, layer.compression));
        }
        if (layer.hasRealMask) {
            const LayerMask& real = layer.realMask;
            channels.emplace_back(-3, ChannelData(real.samples, real.right - real.left,
                                                  real.bottom - real.top, depth, layer.compression));
        }
        AppendBe16(info, static_cast<std::uint32_t>(channels.size()));
        for (const auto& [id, data] : channels) {
            // Negative ids are stored in two's complement, so transparency (-1) is FF FF. The
            // length after it includes the two bytes of the compression field.
            AppendBe16(info, static_cast<std::uint16_t>(id));
            AppendBe32(info, static_cast<std::uint32_t>(data.size()));
            channelData.insert(channelData.end(), data.begin(), data.end());
        }
        AppendKey(info, "8BIM");
        AppendKey(info, layer.blendMode);
        info.push_back(layer.opacity);
        info.push_back(layer.clipped ? 1 : 0);
        // Bit 1 of the flags byte hides the layer.
        info.push_back(static_cast<std::uint8_t>(layer.hidden ? 2 : 0));
        info.push_back(0);
        Bytes extra;
        if (layer.hasMask && layer.hasRealMask) {
            const LayerMask& real = layer.realMask;
            // Densities follow the real mask's fields as parameters: the
            // user (real) mask's, then the vector mask's.
            const bool densities = layer.mask.density >= 0 || real.density >= 0;
            // 36 is two rectangles of 16 bytes and a colour and a flags byte for each mask. The
            // densities add four: the parameter byte, two values and a zero.
            AppendBe32(extra, densities ? 40 : 36);
            AppendRect(extra, layer.mask.top, layer.mask.left, layer.mask.bottom, layer.mask.right);
            extra.push_back(layer.mask.defaultColour);
            extra.push_back(static_cast<std::uint8_t>(layer.mask.flags | (densities ? 16 : 0)));
            extra.push_back(real.flags);
            extra.push_back(real.defaultColour);
            AppendRect(extra, real.top, real.left, real.bottom, real.right);
            if (densities) {
                // Bits 0 and 2 announce a user and a vector mask density, so both bytes must
                // follow even if only one was set; the other is written as 255, full density.
                extra.push_back(1 | 4);
                extra.push_back(static_cast<std::uint8_t>(real.density >= 0 ? real.density : 255));
                extra.push_back(static_cast<std::uint8_t>(layer.mask.density >= 0 ? layer.mask.density : 255));
                extra.push_back(0);
            }
        } else if (layer.hasMask) {
            // A rectangle (16), the colour, the flags and two more bytes. Those two are either
            // padding or the parameter byte and its density, so the length is 20 both ways.
            AppendBe32(extra, 20);
            AppendRect(extra, layer.mask.top, layer.mask.left, layer.mask.bottom, layer.mask.right);
            extra.push_back(layer.mask.defaultColour);
            if (layer.mask.density >= 0) {
                // The parameters take the padding's place: the user mask's density.
                extra.push_back(static_cast<std::uint8_t>(layer.mask.flags | 16));
                extra.push_back(1);
                extra.push_back(static_cast<std::uint8_t>(layer.mask.density));
            } else {
                extra.push_back(layer.mask.flags);
                AppendBe16(extra, 0);
            }
        } else {
            AppendBe32(extra, 0);
        }
        AppendBe32(extra, 0);  // no blending ranges
        // The length byte counts towards the padding: "layer" takes six bytes and is filled up to
        // eight.
        Bytes name = {static_cast<std::uint8_t>(layer.name.size())};
        name.insert(name.end(), layer.name.begin(), layer.name.end());
        while (name.size() % 4 != 0) {
            name.push_back(0);
        }
        extra.insert(extra.end(), name.begin(), name.end());
        if (layer.sectionType >= 0) {
            // Four bytes with the type alone, twelve when a blend mode's signature and key follow.
            Bytes divider = Be32(static_cast<std::uint32_t>(layer.sectionType));
            if (!layer.sectionBlendMode.empty()) {
                AppendKey(divider, "8BIM");
                AppendKey(divider, layer.sectionBlendMode);
            }
            AppendBlock(extra, "lsct", divider);
        }
        if (layer.solidFill) {
            // Its descriptor is not read: a version and nothing more.
            AppendBlock(extra, "SoCo", Be32(16));
        }
        for (const auto& [key, data] : layer.blocks) {
            AppendBlock(extra, key, data);
        }
        if (layer.fillOpacity >= 0) {
            AppendBlock(extra, "iOpa", Bytes{static_cast<std::uint8_t>(layer.fillOpacity), 0, 0, 0});
        }
        // Covers the mask data, the blending ranges, the name and the blocks, so it can only be
        // written once all of them are in `extra`.
        AppendBe32(info, static_cast<std::uint32_t>(extra.size()));
        info.insert(info.end(), extra.begin(), extra.end());
    }
    // Channel data has no index of its own: it must lie in the order of the records, whose lengths
    // tell where each channel starts.
    info.insert(info.end(), channelData.begin(), channelData.end());
    // Padded before the size is taken, so the layer info's length includes this byte and
    // AppendBlock adds none.
    if (info.size() % 2 != 0) {
        info.push_back(0);
    }
    Bytes body;
    // At 16 bits the ordinary layer info is left empty and the same bytes go into a block behind
    // the global mask info. At 8 bits they follow their length directly.
    if (depth == 16) {
        AppendBe32(body, 0);
        AppendBe32(body, 0);  // no global layer mask info
        AppendBlock(body, "Lr16", info);
    } else {
        AppendBe32(body, static_cast<std::uint32_t>(info.size()));
        body.insert(body.end(), info.begin(), info.end());
        AppendBe32(body, 0);
    }
    return body;
}

// The flag lies at offset 4, behind the version, where WithoutComposite clears it. Each text is
// preceded by its count of UTF-16 units, not bytes: 15 for the first, which takes 30 bytes.
Bytes VersionInfoBlock(bool hasRealMergedData)
{
    Bytes data = Be32(1);
    data.push_back(hasRealMergedData ? 1 : 0);
    for (const std::string& text : {std::string("Adobe Photoshop"), std::string("Adobe Photoshop CS6")}) {
        AppendBe32(data, static_cast<std::uint32_t>(text.size()));
        for (char c : text) {
            AppendBe16(data, static_cast<std::uint8_t>(c));
        }
    }
    AppendBe32(data, 1);
    return ResourceBlock(1057, data);
}

Bytes WithoutComposite(const Bytes& file)
{
    if (file.size() < 26) {
        throw std::runtime_error("no header");
    }
    const int channels = file[12] << 8 | file[13];
    const std::uint32_t height = Read32(file, 14);
    const std::uint32_t width = Read32(file, 18);
    const int depth = file[22] << 8 | file[23];
    const int mode = file[24] << 8 | file[25];
    // The header's fixed 26 bytes end here. Three sections follow, each a four-byte length and
    // that many bytes, so each start is found from the length before it.
    std::size_t at = 26;
    at += 4 + Read32(file, at);  // colour mode data
    const std::size_t resourcesAt = at;
    const std::uint32_t resourcesLength = Read32(file, at);
    at += 4 + resourcesLength;
    const std::size_t layersAt = at;
    at += 4 + Read32(file, at);
    // No length is read behind the layer section, so Read32 would not notice that it runs past the
    // end. The copies below need `at` to lie within the file.
    if (at > file.size()) {
        throw std::runtime_error("sections run past the file");
    }
    Bytes resources(file.begin() + static_cast<std::ptrdiff_t>(resourcesAt + 4),
                    file.begin() + static_cast<std::ptrdiff_t>(layersAt));
    // Clears the byte of a version info block already there, else adds one.
    bool found = false;
    // A block is a signature (4), an id (2), a padded name, a size (4) and padded data, so the
    // shortest, with no name and no data, has 12 bytes.
    for (std::size_t r = 0; r + 12 <= resources.size();) {
        const int id = resources[r + 4] << 8 | resources[r + 5];
        std::size_t nameLength = resources[r + 6];
        // The name and its length byte together are rounded up to an even count: lengths 0, 3 and
        // 4 take 2, 4 and 6 bytes.
        std::size_t data = r + 6 + ((nameLength + 2) & ~std::size_t{1});
        const std::uint32_t size = Read32(resources, data);
        // The flag is the fifth byte of the data, so a shorter block has none to clear. The index
        // skips the four bytes of the size and the four of the version.
        if (id == 1057 && size >= 5) {
            resources[data + 4 + 4] = 0;
            found = true;
        }
        r = data + 4 + size + (size & 1u);
    }
    if (!found) {
        const Bytes block = VersionInfoBlock(false);
        resources.insert(resources.end(), block.begin(), block.end());
    }
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(resourcesAt));
    // The resources may have grown, so their length is written anew. The layer section is copied
    // together with its own length field.
    AppendBe32(out, static_cast<std::uint32_t>(resources.size()));
    out.insert(out.end(), resources.begin(), resources.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(layersAt),
               file.begin() + static_cast<std::ptrdiff_t>(at));
    AppendBe16(out, 0);
    const std::size_t plane = std::size_t{width} * height * static_cast<std::size_t>(depth / 8);
    for (int c = 0; c < channels; ++c) {
        // White in each channel: Lab's a and b at their zero, inks at none.
        std::uint8_t value = 255;
        if (mode == 9 && c >= 1 && c <= 2) {
            value = 128;
        }
        Bytes samples(plane, value);
        // The neutral value at 16 bits is 0x8000, so the low byte of each sample, at the odd
        // offsets, is cleared. White needs no such step, as 0xFFFF repeats one byte.
        if (mode == 9 && c >= 1 && c <= 2 && depth == 16) {
            for (std::size_t i = 1; i < plane; i += 2) {
                samples[i] = 0;
            }
        }
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

// The right and bottom edges are exclusive: top -4 with height 16 gives bottom 12. Each plane must
// hold height * width samples at the depth later passed to LayerSectionBody.
Layer PixelLayer(std::int32_t top, std::int32_t left, std::int32_t height, std::int32_t width,
                 const std::vector<Bytes>& colourPlanes, const Bytes& transparency)
{
    Layer layer;
    layer.top = top;
    layer.left = left;
    layer.bottom = top + height;
    layer.right = left + width;
    if (!transparency.empty()) {
        layer.channels.push_back({-1, transparency});
    }
    for (std::size_t k = 0; k < colourPlanes.size(); ++k) {
        layer.channels.push_back({static_cast<std::int16_t>(k), colourPlanes[k]});
    }
    return layer;
}

}  // namespace psdtest
