/*
 * Turns the outcome of a layer composition into one fixed sentence, which the loader keeps as the
 * reason a picture was not composed. The texts are string literals, so the returned pointer stays
 * valid for the life of the program and nobody frees it.
 */
#include "psd/layer_problem.h"

const char* LayerProblemText(LayerProblem problem)
{
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new one that lacks its text.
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
    // Reached only by a value that matches no case, so the caller still gets a printable string
    // rather than null.
    return "unknown layer problem";
}
