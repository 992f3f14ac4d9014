// The drawn-picture service every front end (orvane-cli, the gdk-pixbuf
// module, the Explorer thumbnail provider) stands on: an input loaded and
// its drawn picture handed back owned, then, where the front end wants it,
// fitted and scaled by area average. The loader is the caller's, set as it
// wants it (its thread count), and keeps what the load found (its fields,
// where the picture came from, why the layers were not composed) for the
// caller's report.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "picture/picture_input.h"
#include "psd/psd_image_loader.h"

// How a load ended for a front end that wants its picture.
enum class PictureOutcome {
    Drawn,         // status PSD_OK and a picture
    LoadFailed,    // the status is not PSD_OK
    NothingDrawn,  // PSD_OK, but the file gave nothing to draw
    Unreadable,    // PSD_OK and drawn, but the bitmap is not a readable DIB section
};

struct PictureLoad {
    int status = PSD_ERR_OPEN;
    PictureOutcome outcome = PictureOutcome::LoadFailed;
    CPicture picture;  // not empty when Drawn

    bool Drawn() const { return outcome == PictureOutcome::Drawn; }
};

// One load of `input` by `loader`; its status.
int LoadInput(CPsdImageLoader& loader, const PictureInput& input);

// One load of `input` by `loader` and the picture it drew, taken from it;
// with its transparency plane where the loader was asked to keep it
// (KeepTransparency) and found some, grey where its document is (greyscale
// and duotone), with its 16-bit samples where the loader was asked for them
// (KeepDeepSamples) and found some, and with the colour profile the loader
// kept (KeepColourProfile) where its colours are still in that profile's
// space and of the picture's kind (RGB or grey).
PictureLoad LoadPicture(CPsdImageLoader& loader, const PictureInput& input);

// The picture scaled by area average to `size` (at least 1 and at most the
// picture's own on each side) on `threads` threads (0: the scaler's choice);
// a picture of its own, the source left as it was. A picture with
// transparency is averaged premultiplied by its alpha and keeps its (scaled)
// alpha.
CPicture ScalePicture(const CPicture& picture, PictureSize size, unsigned threads = 0);

// The picture fitted within bound x bound (imaging/thumbnail_scale.h's
// FitWithin) and scaled to that size, even where that is its own.
CPicture FitPicture(const CPicture& picture, std::int32_t bound, unsigned threads = 0);
