// The GError a failed or undrawn load ends with, in gdk-pixbuf's own error
// domain so that every client tells the kinds apart: a file that is no
// version-1 Photoshop document is of an unknown type, one the loader's memory
// budget cannot hold is insufficient memory, everything else is a corrupt
// (or, for this loader, undrawable) image. The message carries the loader's
// status line.
#pragma once

#include <glib.h>

#include <cstdint>

// For a load that ended with `status` (PSD_OK for one that drew nothing).
// `width` and `height` are the header's, which tell a bitmap the budget
// refused from a size no bitmap can have.
void SetLoadError(GError** error, int status, std::int32_t width, std::int32_t height);

// For memory the module itself could not get (gathering, scaling).
void SetMemoryError(GError** error, const char* what);
