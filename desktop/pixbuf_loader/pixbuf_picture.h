// A drawn picture handed to gdk-pixbuf as a pixbuf: 8-bit RGB rows from the
// top, with alpha where the picture has transparency (in a block of its own). The pixels are reordered where they lie
// (rows swapped top for bottom, blue and red swapped in every pixel), and the
// pixbuf keeps the picture's own memory until it is freed, so that a load
// costs no second picture; a size smaller than the picture's is the area
// average of orvane-cli thumbnail, made into a block of its own.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "picture/picture.h"
#include "platform/win32_gdi.h"

// The size a client asked for through the size callback, fitted to what the
// area average can make: each side at most the picture's (GdkPixbufLoader
// enlarges what is still smaller than it asked for itself).
PictureSize ShrunkSize(PictureSize picture, PictureSize asked);

// A new pixbuf of `size` (at most the picture's on each side) holding the
// picture, or null with `error` set when the scaled picture cannot be held.
GdkPixbuf* PixbufFromPicture(CPicture picture, PictureSize size, GError** error);

// Rows bottom first, blue, green, red per pixel, to rows top first, red,
// green, blue, in place; on several threads for a large picture.
void ReorderToTopDownRgb(BYTE* bits, std::int32_t width, std::int32_t height, std::size_t stride);
