/*
 * Takes a snapshot of what the loader holds after a load and prints it as text or as JSON.
 * MakeLoadReport is the one place that reads the loader and its bitmap; FormatText and FormatJson
 * work from the finished LoadReport alone. Both share the status and transparency sign names, so
 * the two forms agree on them. They differ after a failed load: the text stops at the status line,
 * while the JSON still carries the header fields as they were copied.
 */
#include "tools/load_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "imaging/dib_view.h"
#include "psd/colour_modes.h"
#include "psd/load_status.h"
#include "psd/psd_image_loader.h"
#include "tools/load_messages.h"

// Call this after the load has returned and while the loader still has its bitmap, since the pixel
// densities are read from it. The header fields are copied whatever the status is.
LoadReport MakeLoadReport(const std::string& path, int status, const CPsdImageLoader& loader)
{
    LoadReport report;
    report.path = path;
    report.status = status;
    report.largeDocument = loader.RefusedLargeDocument();
    report.channels = loader.m_header.channels;
    report.width = loader.m_header.width;
    report.height = loader.m_header.height;
    report.depth = loader.m_header.depth;
    report.colourMode = loader.m_header.colourMode;
    report.hasResolution = loader.m_bHasResolution;
    report.horizontalRes = loader.m_resolution.horizontalRes;
    report.verticalRes = loader.m_resolution.verticalRes;
    report.colourDataLength = loader.m_colourData.length;
    report.indexedColourCount = loader.m_indexedColourCount;
    report.fromLayers = loader.PictureFromLayers();
    report.layers = loader.LayerCount();
    // A null reason means no problem. It must not reach the std::string assignment, and the empty
    // string left in its place is what both formatters test for.
    if (loader.LayerProblemReason() != nullptr) {
        report.layerProblem = loader.LayerProblemReason();
    }
    const CompositeTransparency& transparency = loader.Transparency();
    // Without transparency the report keeps its defaults, sign kNone and channel -1, and the
    // formatters go by the sign.
    if (transparency.Present()) {
        report.transparencySign = transparency.sign;
        report.transparencyChannel = transparency.channel;
        report.matted = transparency.matted;
        report.anyTransparent = transparency.anyTransparent;
    }
    DibView dib;
    // The bitmap is read only if the loader says it drew one, and a bitmap that ReadDib cannot
    // read counts as not drawn. So dib is used below only after both have succeeded.
    report.drawn = loader.DrewBitmap() && ReadDib(loader.m_hBitmap, dib);
    if (report.drawn) {
        report.pelsPerMetreX = dib.xPelsPerMeter;
        report.pelsPerMetreY = dib.yPelsPerMeter;
    }
    // A read that met the end of the file is what tells: the single-threaded
    // image paths read up to the end, and the banded ones take only files
    // whose image data is all there.
    report.imageDataEndedEarly = status == PSD_OK && loader.SawEndOfFile();
    return report;
}

// Takes any number, as the value comes straight from a file's header; one outside the known modes
// still gets a printable name.
const char* ColourModeName(int colourMode)
{
    switch (colourMode) {
        case kBitmapMode:
            return "bitmap";
        case kGreyscale:
            return "greyscale";
        case kIndexed:
            return "indexed";
        case kRgb:
            return "RGB";
        case kCmyk:
            return "CMYK";
        case kMultichannel:
            return "multichannel";
        case kDuotone:
            return "duotone";
        case kLab:
            return "Lab";
        default:
            return "unknown";
    }
}

// A failed load gives just two lines, the path and the status, because the remaining lines are
// written for PSD_OK alone.
std::string FormatText(const LoadReport& report)
{
    std::string out = report.path + '\n';
    out += "status " + std::to_string(report.status) + ' ' + StatusReason(report.status, report.largeDocument) +
           '\n';
    if (report.status == PSD_OK) {
        // The lines of the viewer's information list, formatted as it formats them.
        char line[96];
        // One buffer serves each formatted line in turn, so a line must be appended before the
        // next is formatted. The longest of them stays under 40 characters, well within the 96.
        std::snprintf(line, sizeof line, "Bits/pixel = %d\n", report.depth);
        out += line;
        std::snprintf(line, sizeof line, "nWidth(pixels) = %d\n", report.width);
        out += line;
        std::snprintf(line, sizeof line, "nHeight(pixels) = %d\n", report.height);
        out += line;
        out += "---\n";
        std::snprintf(line, sizeof line, "Horizontal Pixels/inch = %d\n", report.horizontalRes);
        out += line;
        std::snprintf(line, sizeof line, "Vertical Pixels/inch = %d\n", report.verticalRes);
        out += line;
        // What the viewer's list leaves out.
        std::snprintf(line, sizeof line, "Colour mode = %d (%s)\n", report.colourMode,
                      ColourModeName(report.colourMode));
        out += line;
        std::snprintf(line, sizeof line, "Channels = %d\n", report.channels);
        out += line;
        out += report.drawn ? "Picture drawn = yes\n" : "Picture drawn = no\n";
        out += report.fromLayers ? "Picture = layers\n" : "Picture = composite\n";
        // Zero layers is a result and is printed; -1 means the section was not read, and the line
        // is left out.
        if (report.layers >= 0) {
            out += "Layers = " + std::to_string(report.layers) + '\n';
        }
        if (!report.layerProblem.empty()) {
            out += "Layers not composed = " + report.layerProblem + '\n';
        }
        // Transparency is a property of the picture, so it is told only when there is one.
        if (report.drawn) {
            out += "Transparency = " + TransparencyText(report) + "\n";
        }
        if (report.imageDataEndedEarly) {
            out += report.drawn ? "Image data = ended early; the rest of the picture is the fill\n"
                                : "Image data = ended early\n";
        }
    }
    return out;
}

// These names appear in the JSON as well as in the text, so changing one changes what scripts
// read. The switch has no default, which lets a compiler warn when a new sign is not handled here.
const char* TransparencySignName(TransparencySign sign)
{
    switch (sign) {
        case TransparencySign::kNegativeLayerCount:
            return "negative_layer_count";
        case TransparencySign::kMergedBlock:
            return "merged_transparency_block";
        case TransparencySign::kAlphaIdentifier:
            return "alpha_identifier_0";
        case TransparencySign::kUnmarked:
            return "unmarked_extra_channel";
        case TransparencySign::kComposedLayers:
            return "composed_layers";
        case TransparencySign::kNone:
            break;
    }
    return "none";
}

// The sign decides whether there is transparency at all, the channel only how it is worded.
// Channel 3 with kAlphaIdentifier, matted and with nothing transparent, gives "channel 3
// (alpha_identifier_0), matted with white, opaque throughout". A channel of -1 gives "from the
// layers" without the sign's name.
std::string TransparencyText(const LoadReport& report)
{
    if (report.transparencySign == TransparencySign::kNone) {
        return "none";
    }
    std::string text = report.transparencyChannel >= 0
                           ? "channel " + std::to_string(report.transparencyChannel) + " (" +
                                 TransparencySignName(report.transparencySign) + ")"
                           : std::string("from the layers");
    text += report.matted ? ", matted with white" : ", not matted";
    if (!report.anyTransparent) {
        text += ", opaque throughout";
    }
    return text;
}

std::string FormatJson(const LoadReport& report)
{
    // The ordered type keeps the keys in the order they are set here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json object;
    object["path"] = report.path;
    object["status"] = report.status;
    object["status_name"] = StatusName(report.status);
    object["channels"] = report.channels;
    object["width"] = report.width;
    object["height"] = report.height;
    object["depth"] = report.depth;
    object["colour_mode"] = report.colourMode;
    object["has_resolution"] = report.hasResolution;
    object["horizontal_res"] = report.horizontalRes;
    object["vertical_res"] = report.verticalRes;
    object["colour_data_length"] = report.colourDataLength;
    object["indexed_colour_count"] = report.indexedColourCount;
    object["drawn"] = report.drawn;
    // These two keys are absent when nothing was drawn, so that their default of 0 is not taken
    // for a measured density.
    if (report.drawn) {
        object["pels_per_metre_x"] = report.pelsPerMetreX;
        object["pels_per_metre_y"] = report.pelsPerMetreY;
    }
    object["image_data_ended_early"] = report.imageDataEndedEarly;
    object["picture"] = report.fromLayers ? "layers" : "composite";
    if (report.layers >= 0) {
        object["layers"] = report.layers;
    } else {
        // Unlike the densities, this key is always there: null stands for layers that were not
        // read, as -1 does in the report.
        object["layers"] = nullptr;
    }
    if (!report.layerProblem.empty()) {
        object["layer_problem"] = report.layerProblem;
    }
    if (report.transparencySign == TransparencySign::kNone) {
        object["transparency"] = nullptr;
    } else {
        nlohmann::ordered_json transparency;
        if (report.transparencyChannel >= 0) {
            transparency["channel"] = report.transparencyChannel;
        } else {
            transparency["channel"] = nullptr;
        }
        transparency["sign"] = TransparencySignName(report.transparencySign);
        transparency["matted"] = report.matted;
        transparency["any_transparent"] = report.anyTransparent;
        object["transparency"] = transparency;
    }
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
