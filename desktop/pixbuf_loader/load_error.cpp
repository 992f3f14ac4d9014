/*
 * Turns the status a load ended with into a GError in gdk-pixbuf's domain: the status picks the
 * error code, and the message carries its number, name and explanation.
 */
#include "desktop/pixbuf_loader/load_error.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "psd/load_status.h"
#include "psd/psd_image_loader.h"

namespace {

GdkPixbufError ErrorCodeFor(int status, std::int32_t width, std::int32_t height)
{
    switch (status) {
        case PSD_ERR_HEADER:
            return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
        // The colour table and the image are refused only when they cannot
        // be held, by the budget or by the system.
        case PSD_ERR_COLOUR_DATA:
        case PSD_ERR_IMAGE_DATA:
            return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        case PSD_ERR_NO_BITMAP:
            // A header of 800 x 600 is a possible size, so the missing bitmap is put down to
            // memory; 0 x 600 can have none, so the image is called corrupt.
            return width > 0 && height > 0 ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                           : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
        default:
            return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    }
}

}  // namespace

void SetLoadError(GError** error, int status, std::int32_t width, std::int32_t height)
{
    // Returns after its own message, because a GError that is already set must not be set again.
    if (status == PSD_OK) {
        g_set_error(
            error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
            "Photoshop document: status 0 PSD_OK: the file loaded but no picture was drawn (its colour "
            "mode, channels, colour table or image data give nothing to draw)");
        return;
    }
    g_set_error(error, GDK_PIXBUF_ERROR, ErrorCodeFor(status, width, height),
                "Photoshop document: status %d %s: %s", status, StatusName(status),
                StatusExplanation(status));
}

void SetMemoryError(GError** error, const char* what)
{
    // `what` is the subject of the sentence, so callers pass a noun phrase such as "the scaled
    // picture".
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "Photoshop document: %s would take the loader past its memory budget", what);
}
