#include "tools/picture_conversion.h"

#include <system_error>
#include <thread>

#include "picture/picture_service.h"
#include "psd/load_status.h"
#include "psd/psd_image_loader.h"
#include "tools/load_messages.h"
#include "tools/load_report.h"

namespace {

// Whether a load ended as it did for want of memory: a buffer, the bitmap or
// the composition from the layers did not fit in the budget, which the
// other files' loads share.
bool FailedForMemory(int status, const CPsdImageLoader& loader)
{
    switch (status) {
        case PSD_ERR_COLOUR_DATA:
        case PSD_ERR_RESOURCES:
        case PSD_ERR_IMAGE_DATA:
        case PSD_ERR_NO_BITMAP:
            return true;
        case PSD_OK:
            return loader.LayerProblemFound() == LayerProblem::kMemory;
        default:
            return false;
    }
}

// The picture laid over the background asked for, where it has
// transparency: opaque from then on, in whichever format it is written.
void LayOverBackground(CPicture& picture, const Conversion& conversion)
{
    if (!conversion.background || !picture.HasAlpha()) {
        return;
    }
    picture.LayOver(*conversion.background, conversion.workThreads);
}

// A picture let go on a thread of its own while the output is put in its
// place: giving a large picture's memory back and replacing a file are both
// the system's work, and neither needs to wait for the other. Joined as it
// goes; where no thread can be had, the picture goes at once.
class CPictureRelease {
   public:
    CPictureRelease() = default;
    CPictureRelease(const CPictureRelease&) = delete;
    CPictureRelease& operator=(const CPictureRelease&) = delete;
    ~CPictureRelease()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    void Start(CPicture& picture)
    {
        try {
            m_thread = std::thread([held = std::move(picture)]() mutable { held = CPicture(); });
        } catch (const std::system_error&) {
            // The picture, moved into the task that never ran, went with it.
        }
    }

   private:
    std::thread m_thread;
};

}  // namespace

ConversionResult ConvertPicture(const Conversion& conversion, const PictureInput& input,
                                const std::string& inputName, OutputFile& target, const std::string& outputName,
                                const std::function<bool()>& othersHeldMemory)
{
    ConversionResult result;
    CPsdImageLoader loader;
    loader.SetThreadCount(conversion.loadThreads);
    // PNG (a picture or a thumbnail) keeps the document's transparency, as
    // does any output laid over a background; BMP otherwise takes the 24-bit
    // picture as it is drawn for the viewer.
    loader.KeepTransparency(conversion.format == ExportFormat::Png || conversion.background.has_value());
    // The colour profile, where the colours are still in its space, travels
    // with an exported PNG.
    loader.KeepColourProfile(conversion.format == ExportFormat::Png && conversion.kind == ConversionKind::Export);
    // So do its 16-bit samples, unless 8 bits are asked for.
    const bool deepPng = conversion.format == ExportFormat::Png && conversion.kind == ConversionKind::Export;
    loader.KeepDeepSamples(deepPng && conversion.depth != 8);
    PictureLoad load = LoadPicture(loader, input);
    if (input.kind == PictureInput::Kind::Arriving && !input.arriving->ReadFailure().empty()) {
        result.said = "orvane-cli: " + inputName + ": " + input.arriving->ReadFailure() + "; nothing written\n";
        return result;
    }
    if (deepPng && conversion.depth == 16 && load.Drawn()) {
        load.picture.WidenToSixteenBits();
    }
    if (othersHeldMemory && FailedForMemory(load.status, loader) && othersHeldMemory()) {
        result.retry = true;
        return result;
    }
    if (load.status != PSD_OK) {
        result.said = "orvane-cli: " + inputName + ": " + StatusMessage(load.status, inputName, loader) +
                      "; nothing written\n";
        return result;
    }
    if (!load.Drawn()) {
        result.said = "orvane-cli: " + inputName + ": " + kNothingDrawn + "; nothing written\n";
        return result;
    }
    result.said = LoadWarnings(MakeLoadReport(inputName, load.status, loader));
    std::string error;
    bool written = false;
    if (conversion.kind == ConversionKind::Thumbnail) {
        CPicture thumbnail = FitPicture(load.picture, conversion.thumbnailSize,
                                        static_cast<unsigned>(conversion.workThreads));
        load.picture = CPicture();  // the whole picture is not needed for the writing
        LayOverBackground(thumbnail, conversion);
        written = ExportPicture(thumbnail.View(), conversion.format, target, error, conversion.workThreads);
    } else {
        LayOverBackground(load.picture, conversion);
        CPictureRelease release;
        written = ExportPicture(load.picture.View(), conversion.format, target, error, conversion.workThreads,
                                [&] { release.Start(load.picture); });
    }
    if (!written) {
        const bool nothingWritten = !conversion.sayPartialWrites || target.WholeOrNothing();
        result.said += "orvane-cli: " + outputName + ": " + error + (nothingWritten ? "; nothing written" : "") +
                       "\n";
        return result;
    }
    result.converted = true;
    return result;
}
