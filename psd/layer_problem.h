// Why a picture was not composed from a file's layers, when the file says
// that its composite image is not real and the composition was tried.
#pragma once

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
