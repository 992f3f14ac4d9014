/*
 * Reduces a loader's state after a load to plain values, so that two loads can be compared once
 * their loaders have moved on. CaptureOutcome takes the results and the picture and has Fields
 * flatten the header, colour, resource and thumbnail fields into one byte string. FirstDifference
 * then compares two outcomes and describes the first mismatch.
 */
#include "tests/support/load_outcome.h"

namespace psdtest {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the value as it lies in memory, in the machine's byte order. The bytes serve for
// comparing outcomes of the same build, not as a file format.
void Put(Bytes& out, const void* value, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + size);
}

// Meant for plain numbers and flags. A struct's padding bytes could differ between equal values,
// which is why Fields passes the members one by one.
template <typename T>
void Put(Bytes& out, const T& value)
{
    Put(out, &value, sizeof value);
}

Bytes Fields(const CPsdImageLoader& loader)
{
    Bytes out;
    const PsdHeaderFields& h = loader.m_header;
    // The members are widened to one type because the braced list needs a common one.
    for (const std::int32_t v :
         {std::int32_t{h.channels}, h.height, h.width, std::int32_t{h.depth}, std::int32_t{h.colourMode}}) {
        Put(out, v);
    }
    Put(out, loader.m_colourData.length);
    // The bytes the file held; the rest of the length reads as 254.
    Put(out, loader.m_colourData.held);
    // The pointer is read only when bytes are held. Their count is already in the output, so
    // tables of different lengths cannot be mistaken for one another.
    if (loader.m_colourData.held > 0) {
        Put(out, loader.m_colourData.data, static_cast<std::size_t>(loader.m_colourData.held));
    }
    Put(out, loader.m_indexedColourCount);
    Put(out, loader.m_transparentIndex);
    const ResourceBlockState& r = loader.m_resource;
    Put(out, r.length);
    Put(out, r.type, sizeof r.type);
    Put(out, r.id);
    // Only whether there is a name is kept: the pointer itself would differ between two equal
    // loads.
    Put(out, r.name != nullptr);
    Put(out, r.size);
    Put(out, loader.m_globalAngle);
    const ResolutionFields& res = loader.m_resolution;
    for (const std::int32_t v :
         {std::int32_t{res.horizontalRes}, res.horizontalTail, std::int32_t{res.widthUnit},
          std::int32_t{res.verticalRes}, res.verticalTail, std::int32_t{res.heightUnit}}) {
        Put(out, v);
    }
    const LegacyImageFields& l = loader.m_legacyInfo;
    for (const std::int16_t v : {l.channels, l.rows, l.columns, l.depth, l.mode}) {
        Put(out, v);
    }
    const DisplayFields& d = loader.m_display;
    Put(out, d.colourSpace);
    Put(out, d.colour, sizeof d.colour);
    Put(out, d.opacity);
    Put(out, d.kind);
    Put(out, d.padding);
    const ThumbnailFields& t = loader.m_thumbnail;
    for (const std::int32_t v : {t.format, t.width, t.height, t.widthBytes, t.totalSize, t.compressedSize,
                                 std::int32_t{t.bitsPerPixel}, std::int32_t{t.planes}}) {
        Put(out, v);
    }
    for (const bool flag : {loader.m_bHasResolution, loader.m_bHasLegacyInfo, loader.m_bHasDisplayInfo,
                            loader.m_bHasThumbnail, loader.m_bCopyrighted, loader.m_bBitmapTaken}) {
        Put(out, flag);
    }
    return out;
}

}  // namespace

// `earlier` is the bitmap that was current before the load, or null if there was none, in which
// case bitmapIsEarlier is false. Handles differ from load to load, so only these yes-or-no answers
// are kept.
LoadOutcome CaptureOutcome(const CPsdImageLoader& loader, int status, HBITMAP earlier)
{
    LoadOutcome outcome;
    outcome.status = status;
    outcome.drew = loader.DrewBitmap();
    // Recorded for the tests to inspect, but not compared by FirstDifference: a load in bands and
    // one without can still count as equal.
    outcome.inBands = loader.DecodedInBands();
    outcome.consumed = loader.BytesConsumed();
    outcome.sawEnd = loader.SawEndOfFile();
    outcome.bitmapIsEarlier = earlier != nullptr && loader.m_hBitmap == earlier;
    outcome.bitmapIsNull = loader.m_hBitmap == nullptr;
    outcome.picture = ReadPicture(loader.m_hBitmap);
    outcome.fields = Fields(loader);
    return outcome;
}

// Returns an empty string when nothing differs. Only the first mismatch is told, so a differing
// status hides the rest: 0 and 3 give "status 0 against 3".
std::string FirstDifference(const LoadOutcome& a, const LoadOutcome& b)
{
    const auto number = [](auto value) { return std::to_string(value); };
    if (a.status != b.status) {
        return "status " + number(a.status) + " against " + number(b.status);
    }
    if (a.drew != b.drew) {
        return "drew " + number(a.drew) + " against " + number(b.drew);
    }
    if (a.consumed != b.consumed) {
        return "bytes consumed " + number(a.consumed) + " against " + number(b.consumed);
    }
    if (a.sawEnd != b.sawEnd) {
        return "end of file " + number(a.sawEnd) + " against " + number(b.sawEnd);
    }
    if (a.bitmapIsEarlier != b.bitmapIsEarlier || a.bitmapIsNull != b.bitmapIsNull) {
        return "another bitmap is current";
    }
    // The resolution is compared in addition to the pictures' own equality, so equal pixels at
    // another resolution are still a difference.
    if (!(a.picture == b.picture) || a.picture.xPelsPerMeter != b.picture.xPelsPerMeter ||
        a.picture.yPelsPerMeter != b.picture.yPelsPerMeter) {
        return "the pictures differ";
    }
    // The fields are one byte string by now, so the message cannot say which of them differs.
    if (a.fields != b.fields) {
        return "the loader's fields differ";
    }
    return "";
}

}  // namespace psdtest
