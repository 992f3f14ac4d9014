#include "picture/picture_service.h"

#include <utility>

int LoadInput(CPsdImageLoader& loader, const PictureInput& input)
{
    switch (input.kind) {
        case PictureInput::Kind::Memory:
            return loader.LoadMemory(input.bytes, input.size);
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
    return load;
}

CPicture ScalePicture(const CPicture& picture, PictureSize size, unsigned threads)
{
    return CPicture(ScaleByAreaAverage(picture.View(), size, threads));
}

CPicture FitPicture(const CPicture& picture, std::int32_t bound, unsigned threads)
{
    const DibView& view = picture.View();
    return ScalePicture(picture, FitWithin(view.width, view.height, bound), threads);
}
