#include "picture/picture_service.h"

#include "psd/colour_modes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Whether every pixel's three channels are equal.
bool EveryPixelGrey(const DibView& view)
{
    for (std::int32_t y = 0; y < view.height; ++y) {
        const BYTE* pixel = view.TopDownRow(y);
        for (std::int32_t x = 0; x < view.width; ++x, pixel += 3) {
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) {
                return false;
            }
        }
    }
    return true;
}

// Whether an ICC profile's header names this colour space (bytes 16 to 19).
bool IccColourSpaceIs(const std::vector<std::uint8_t>& profile, const char (&space)[5])
{
    constexpr std::size_t kHeaderBytes = 128;
    return profile.size() >= kHeaderBytes && std::memcmp(profile.data() + 16, space, 4) == 0;
}

}  // namespace

int LoadInput(CPsdImageLoader& loader, const PictureInput& input)
{
    switch (input.kind) {
        case PictureInput::Kind::OpenFile:
            return loader.LoadOpenFile(input.stream);
        case PictureInput::Kind::Memory:
            return loader.LoadMemory(input.bytes, input.size);
        case PictureInput::Kind::Arriving:
            return input.arriving->Load(loader);
        case PictureInput::Kind::Stream:
            return loader.LoadStream(input.stream);
        case PictureInput::Kind::Path:
            break;
    }
    return loader.LoadFile(input.path.c_str());
}

PictureLoad LoadPicture(CPsdImageLoader& loader, const PictureInput& input)
{
    PictureLoad load;
    load.status = LoadInput(loader, input);
    if (load.status != PSD_OK) {
        load.outcome = PictureOutcome::LoadFailed;
        return load;
    }
    COwnedBitmap drawn = loader.TakePicture();
    if (!drawn) {
        load.outcome = PictureOutcome::NothingDrawn;
        return load;
    }
    load.outcome = CPicture::FromBitmap(std::move(drawn), load.picture) ? PictureOutcome::Drawn
                                                                         : PictureOutcome::Unreadable;
    // A plane that is opaque throughout adds nothing: the picture stays the
    // 24-bit one, and its outputs those of an opaque document.
    if (load.Drawn() && loader.Transparency().anyTransparent) {
        load.picture.SetAlpha(loader.TakeTransparency().alpha);
    }
    if (!load.Drawn()) {
        return load;
    }
    // A greyscale document's picture is grey, but for one composed from
    // layers whose effects brought colour in. A duotone document is drawn
    // as the grey picture of its first channel.
    const std::int16_t mode = loader.m_header.colourMode;
    const bool grey = (mode == kGreyscale || mode == kDuotone) &&
                      (!loader.PictureFromLayers() || EveryPixelGrey(load.picture.View()));
    load.picture.SetGrey(grey);
    // The 16-bit samples, where the loader was asked for them and found
    // some, are of the same channels as the picture now is.
    if (loader.Deep().Present()) {
        load.picture.SetDeepSamples(loader.TakeDeepSamples());
    }
    // The profile goes with colours that are still in its space, and of the
    // output's kind: an RGB document's RGB profile, a greyscale document's
    // grey one. Every other mode's colours were converted on drawing, and a
    // duotone's grey is not the colour of its inks.
    std::vector<std::uint8_t> profile = loader.TakeColourProfile();
    if ((mode == kRgb && IccColourSpaceIs(profile, "RGB ")) ||
        (mode == kGreyscale && grey && IccColourSpaceIs(profile, "GRAY"))) {
        load.picture.SetColourProfile(std::move(profile));
    }
    return load;
}

namespace {

// A picture with transparency is averaged premultiplied, so that the colour
// of a transparent pixel weighs nothing: its colours times alpha and its
// alpha (as a grey picture) are scaled alike, and the colours divided by the
// scaled alpha again.
CPicture ScaleWithAlpha(const DibView& source, PictureSize size, unsigned threads)
{
    ScaledPicture premultiplied;
    premultiplied.size = {source.width, source.height};
    premultiplied.stride = source.stride;
    premultiplied.bits.assign(source.bits, source.bits + source.stride * static_cast<std::size_t>(source.height));
    ScaledPicture coverage;
    coverage.size = premultiplied.size;
    coverage.stride = source.stride;
    coverage.bits.resize(premultiplied.bits.size());
    for (std::int32_t y = 0; y < source.height; ++y) {
        BYTE* colour = premultiplied.TopDownRow(y);
        BYTE* grey = coverage.TopDownRow(y);
        const BYTE* alpha = source.AlphaRow(y);
        for (std::int32_t x = 0; x < source.width; ++x, colour += 3, grey += 3) {
            const unsigned a = alpha[x];
            for (int k = 0; k < 3; ++k) {
                colour[k] = static_cast<BYTE>((colour[k] * a + 127) / 255);
                grey[k] = static_cast<BYTE>(a);
            }
        }
    }
    ScaledPicture colours = ScaleByAreaAverage(premultiplied.View(), size, threads);
    premultiplied = ScaledPicture();
    const ScaledPicture alphas = ScaleByAreaAverage(coverage.View(), size, threads);
    CAlphaPlane plane;
    if (!plane.Allocate(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height))) {
        throw std::bad_alloc();
    }
    for (std::int32_t y = 0; y < size.height; ++y) {
        BYTE* colour = colours.TopDownRow(y);
        const BYTE* grey = alphas.bits.data() + static_cast<std::size_t>(size.height - 1 - y) * alphas.stride;
        std::uint8_t* alpha = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width);
        for (std::int32_t x = 0; x < size.width; ++x, colour += 3, grey += 3) {
            const unsigned a = grey[0];
            alpha[x] = static_cast<std::uint8_t>(a);
            for (int k = 0; k < 3; ++k) {
                colour[k] = a == 0 ? 0 : static_cast<BYTE>(std::min(255u, (colour[k] * 255u + a / 2) / a));
            }
        }
    }
    CPicture scaled(std::move(colours));
    scaled.SetAlpha(std::move(plane));
    return scaled;
}

}  // namespace

CPicture ScalePicture(const CPicture& picture, PictureSize size, unsigned threads)
{
    if (picture.HasAlpha()) {
        return ScaleWithAlpha(picture.View(), size, threads);
    }
    return CPicture(ScaleByAreaAverage(picture.View(), size, threads));
}

CPicture FitPicture(const CPicture& picture, std::int32_t bound, unsigned threads)
{
    const DibView& view = picture.View();
    return ScalePicture(picture, FitWithin(view.width, view.height, bound), threads);
}
