/*
 * Fills a PsdSummary from the front of a PSD stream. Size, depth and colour mode come from the
 * parsed header, resolution from the loader once it has run over the same bytes, and colour space
 * from the mode together with a search for an embedded profile.
 */
#include "desktop/wic_decoder/document_properties.h"

#include "desktop/com/stream_bytes.h"
#include "desktop/wic_decoder/document_resolution.h"
#include "desktop/wic_decoder/image_property_keys.h"
#include "psd/colour_modes.h"
#include "psd/psd_image_loader.h"
#include "psd/resource_lookup.h"

namespace {

constexpr std::int16_t kIccProfile = 1039;

bool ShownAsStored(std::int16_t mode)
{
    return mode == kBitmapMode || mode == kGreyscale || mode == kIndexed || mode == kRgb || mode == kDuotone;
}

}  // namespace

HRESULT ReadPsdSummary(IStream* stream, PsdSummary& properties)
{
    // Resetting first means a failed read leaves the defaults, size 0 and 96 dpi, not an earlier
    // call's values.
    properties = PsdSummary();
    StreamDocument read;
    const HRESULT result = ReadStreamDocument(stream, StreamExtent::kThroughResources, read);
    if (FAILED(result)) {
        return result;
    }
    const PsdHeaderFields& header = read.header;
    if (!read.isDocument || header.width < 0 || header.height < 0 || header.channels < 0 ||
        header.depth < 0) {
        return E_FAIL;
    }
    const BYTE* bytes = read.bytes->Data();
    const std::size_t size = read.size;
    // The load ends at the layer section, which these bytes do not hold;
    // the resources it read are kept whatever it returns.
    CPsdImageLoader loader;
    loader.LoadMemory(bytes, size);
    const DocumentResolution resolution = ResolutionOf(loader);
    properties.width = static_cast<std::uint32_t>(header.width);
    properties.height = static_cast<std::uint32_t>(header.height);
    // Three channels of 8 bits give 24; the sign checks above keep a negative field from turning
    // into a huge unsigned number.
    properties.bitDepth =
        static_cast<std::uint32_t>(header.channels) * static_cast<std::uint32_t>(header.depth);
    properties.dpiX = resolution.dpiX;
    properties.dpiY = resolution.dpiY;
    // A profile outweighs the mode: an RGB document carrying one is reported as uncalibrated.
    const bool ownProfile = FindResourceBlock(bytes, size, kIccProfile).data != nullptr;
    properties.colorSpace = !ownProfile && ShownAsStored(header.colourMode)
                                ? image_keys::kColorSpaceSrgb
                                : image_keys::kColorSpaceUncalibrated;
    return S_OK;
}
