// What a load ends with, and why, in one vocabulary: the status code every
// load returns, and the problem that kept a picture from being composed from
// the file's layers; with the words orvane-cli, the gdk-pixbuf module and
// the reports use for each.
#pragma once

enum PsdStatus : int {
    PSD_OK = 0,
    PSD_ERR_OPEN = -1,          // the file cannot be opened for reading
    PSD_ERR_HEADER = -2,        // not a version-1 PSD header
    PSD_ERR_COLOUR_DATA = -3,   // the colour mode data cannot be held
    PSD_ERR_RESOURCES = -4,     // the image resources do not add up
    PSD_ERR_IMAGE_DATA = -6,    // the composite image cannot be held
    PSD_ERR_ONE_BIT = -7,       // a 1-bit image
    PSD_ERR_DEPTH = -8,         // a depth other than 1, 8 and 16
    PSD_ERR_NO_BITMAP = -9,     // the target bitmap cannot be made
    PSD_ERR_ZIP = -10,          // ZIP-compressed image data
    PSD_ERR_ZIP_PREDICT = -11,  // ZIP-compressed image data with prediction
    PSD_ERR_COMPRESSION = -12,  // an unknown compression method
};

// "PSD_OK", "PSD_ERR_ZIP", ...; "unknown" for a value the loader never returns.
const char* StatusName(int status);

// One line of plain English, without a trailing full stop.
const char* StatusExplanation(int status);

// Why a picture was not composed from a file's layers, when the file says
// that its composite image is not real and the composition was tried.
enum class LayerProblem {
    kNone = 0,
    kNotReadable,      // the layer section cannot be read at its place (not a regular file)
    kSectionLength,    // a length of the section or of its layer info does not fit
    kLayerCount,       // more layers than the section can hold
    kRecord,           // a layer record runs past its section or does not hold together
    kChannelCount,     // a layer with more channels than a document can have
    kChannelLength,    // channel data lengths that do not fit the section or the layer
    kRunLengthCounts,  // run-length row counts that run past their channel
    kCompression,      // an unknown compression method in channel data
    kDecoding,         // channel data that does not decode to its rows
    kNesting,          // groups nested deeper than the composition goes
    kMemory,           // the composition does not fit the memory budget
    kColourMode,       // a colour mode or depth that is not composed
    kTooMuchWork,      // composing would cost more than the file's size allows
};

// A one-line reason for the problem, in plain words; null for kNone.
const char* LayerProblemText(LayerProblem problem);
