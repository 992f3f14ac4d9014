// A drawn picture with one owner: the loader's 24-bit DIB section, or pixels
// of its own (a scaled picture), and the view the encoders and front ends
// read it through. What a document holds beyond the drawn picture (its
// transparency as a plane beside the pixels, 16-bit samples, its colour
// profile) belongs here too, beside the pixels it describes, so that every
// front end receives it from one place.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/dib_view.h"
#include "imaging/flatten_over_colour.h"
#include "imaging/thumbnail_scale.h"
#include "psd/alpha_plane.h"
#include "psd/deep_samples.h"
#include "psd/owned_bitmap.h"

class CPicture {
   public:
    CPicture() = default;
    // Pixels of its own, in the bitmap's layout.
    explicit CPicture(ScaledPicture pixels);
    CPicture(CPicture&& other) noexcept;
    CPicture& operator=(CPicture&& other) noexcept;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // Takes a drawn bitmap; false (and the bitmap deleted) when it is not a
    // bottom-up 24-bit DIB section with pixels.
    static bool FromBitmap(COwnedBitmap bitmap, CPicture& picture);

    // Gives the picture a transparency plane (rows top first, a byte a pixel,
    // its size); an empty plane, or one of another size, leaves it opaque.
    void SetAlpha(CAlphaPlane alpha);
    bool HasAlpha() const { return m_view.alpha != nullptr; }
    // Lets the transparency plane go: the picture is opaque from then on
    // (its 16-bit samples go too where they hold the transparency).
    void DropAlpha();
    // Lays the picture over `colour` where it has transparency (its pixels,
    // and its 16-bit samples at 16 bits, imaging/flatten_over_colour.h) and
    // lets the transparency go; a grey picture over a colour that is not
    // grey is an RGB one from then on.
    void LayOver(BackgroundColour colour, int threads);
    // Gives the picture the ICC profile its colours are in.
    void SetColourProfile(std::vector<std::uint8_t> profile);
    // Says that the picture is grey: every pixel's three channels are equal.
    void SetGrey(bool grey) { m_view.grey = grey; }
    // Gives the picture its document's 16-bit samples, once its alpha and
    // grey are set: samples of another size, or whose channels are not the
    // picture's (grey or RGB, and alpha where it has a plane), are not taken.
    void SetDeepSamples(DeepSamples samples);
    // The same samples made from the 8-bit ones (each v as v x 257, the same
    // level at 16 bits), for a picture that has none of its own.
    void WidenToSixteenBits();
    bool HasDeepSamples() const { return m_view.deep != nullptr; }
    // Lets the 16-bit samples go: the picture is its 8-bit one again.
    void DropDeepSamples();

    bool Empty() const { return m_view.bits == nullptr; }
    // Its pixels, rows bottom first, blue, green, red; its resolution; its
    // alpha plane where it has one.
    const DibView& View() const { return m_view; }
    PictureSize Size() const { return {m_view.width, m_view.height}; }
    // The same pixels for their owner to rewrite in place (a pixbuf reorders
    // them), laid out as View() says.
    BYTE* MutableBits() const { return const_cast<BYTE*>(m_view.bits); }

   private:
    void TakeFrom(CPicture& other);

    COwnedBitmap m_bitmap;
    ScaledPicture m_pixels;
    CAlphaPlane m_alpha;
    std::vector<std::uint8_t> m_colourProfile;
    DeepSamples m_deep;
    DibView m_view;
};
