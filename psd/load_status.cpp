/*
 * Turns the outcome of a load into fixed English text. Status codes are looked up in one table,
 * which serves both the short name and the explanation; layer problems go through a switch. The
 * status lookups answer with a fallback string for a code the table lacks, so their result can be
 * printed unchecked, while the layer lookup gives null when there was no problem. Nothing here
 * allocates or changes state, and the strings are literals that callers must not free.
 */
#include "psd/load_status.h"

namespace {

struct StatusText {
    int status;
    const char* name;
    const char* explanation;
};

// Rows are matched by their status value, not their position, so the gap at -5 needs no filler. A
// code added to PsdStatus without a row here still compiles and is reported as unknown.
constexpr StatusText kStatusTexts[] = {
    {PSD_OK, "PSD_OK", "the file loaded"},
    {PSD_ERR_OPEN, "PSD_ERR_OPEN",
     "the file cannot be opened for reading (missing, not a regular file, unreadable, or being written by "
     "another program)"},
    {PSD_ERR_HEADER, "PSD_ERR_HEADER", "the file does not begin with a version-1 Photoshop document header"},
    {PSD_ERR_COLOUR_DATA, "PSD_ERR_COLOUR_DATA", "the colour mode data is too large to hold in memory"},
    {PSD_ERR_RESOURCES, "PSD_ERR_RESOURCES",
     "the image resources section is damaged: its blocks do not add up to its declared length, or it is too "
     "large to hold"},
    {PSD_ERR_IMAGE_DATA, "PSD_ERR_IMAGE_DATA", "the composite image is too large to hold in memory"},
    {PSD_ERR_ONE_BIT, "PSD_ERR_ONE_BIT", "the image has 1 bit per channel, which this program does not draw"},
    {PSD_ERR_DEPTH, "PSD_ERR_DEPTH",
     "the image's bits per channel are neither 8 nor 16, which this program does not draw"},
    {PSD_ERR_NO_BITMAP, "PSD_ERR_NO_BITMAP", "no bitmap of the image's width and height could be made"},
    {PSD_ERR_ZIP, "PSD_ERR_ZIP", "the composite image is ZIP-compressed, which this program does not decode"},
    {PSD_ERR_ZIP_PREDICT, "PSD_ERR_ZIP_PREDICT",
     "the composite image is ZIP-compressed with prediction, which this program does not decode"},
    {PSD_ERR_COMPRESSION, "PSD_ERR_COMPRESSION", "the composite image uses an unknown compression method"},
};

// Returns the first row with this status, or null when there is none, as for -5. The pointer leads
// into the static table, so it stays valid after the call.
const StatusText* Find(int status)
{
    for (const StatusText& text : kStatusTexts) {
        if (text.status == status) {
            return &text;
        }
    }
    return nullptr;
}

}  // namespace

const char* StatusName(int status)
{
    const StatusText* text = Find(status);
    return text != nullptr ? text->name : "unknown";
}

const char* StatusExplanation(int status)
{
    const StatusText* text = Find(status);
    return text != nullptr ? text->explanation : "a status this program does not know";
}

const char* LayerProblemText(LayerProblem problem)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new one.
    switch (problem) {
        case LayerProblem::kNone:
            return nullptr;
        case LayerProblem::kNotReadable:
            return "the layer section cannot be read at its place in the file";
        case LayerProblem::kSectionLength:
            return "the layer section's lengths do not fit the file";
        case LayerProblem::kLayerCount:
            return "more layers than the layer section can hold";
        case LayerProblem::kRecord:
            return "a layer record does not fit its section";
        case LayerProblem::kChannelCount:
            return "a layer has more channels than a document can have";
        case LayerProblem::kChannelLength:
            return "channel data lengths do not fit the layer or the section";
        case LayerProblem::kRunLengthCounts:
            return "run-length row counts run past their channel";
        case LayerProblem::kCompression:
            return "unknown compression method in layer channel data";
        case LayerProblem::kDecoding:
            return "layer channel data does not decode to its rows";
        case LayerProblem::kNesting:
            return "layer groups are nested too deeply";
        case LayerProblem::kMemory:
            return "composing the layers does not fit the memory budget";
        case LayerProblem::kColourMode:
            return "layers of this colour mode or depth are not composed";
        case LayerProblem::kTooMuchWork:
            return "the layers would take too much work to compose";
    }
    // Reached only by a value that is no enumerator, such as a stray integer cast to LayerProblem.
    return "unknown layer problem";
}
