// PNG output through libpng: 8-bit RGB rows taken straight from the bitmap
// (libpng swaps blue and red and we hand it the rows top first), with a pHYs
// chunk carrying the bitmap's pixels per metre.

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "imaging/image_writers.h"

namespace {

struct PngErrors {
    char message[256] = "libpng failed";
    std::FILE* file = nullptr;
    int writeError = 0;  // errno of the first failed write or flush
};

// libpng's own writer drops errno; these keep it, so that a full disk reads
// as "No space left on device", as the BMP writer says.
void OnPngWrite(png_structp png, png_bytep bytes, png_size_t count)
{
    auto* errors = static_cast<PngErrors*>(png_get_io_ptr(png));
    if (std::fwrite(bytes, 1, count, errors->file) != count) {
        errors->writeError = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void OnPngFlush(png_structp png)
{
    auto* errors = static_cast<PngErrors*>(png_get_io_ptr(png));
    if (std::fflush(errors->file) != 0) {
        errors->writeError = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void OnPngError(png_structp png, png_const_charp message)
{
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Kept free of objects with destructors, since libpng leaves it by longjmp.
bool Encode(png_structp png, png_infop info, const DibView& picture, png_bytepp rows, PngErrors* errors)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, errors, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // pHYs holds unsigned values; a resolution that is not positive has no
    // honest place in it and is left out.
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(picture.xPelsPerMeter),
                     static_cast<png_uint_32>(picture.yPelsPerMeter), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

bool PngExportAvailable()
{
    return true;
}

bool WritePng(const DibView& picture, std::FILE* file, std::string& error)
{
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (std::int32_t y = 0; y < picture.height; ++y) {
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(picture.TopDownRow(y));
    }
    PngErrors errors;
    errors.file = file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
    if (png == nullptr) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    const bool encoded = info != nullptr && Encode(png, info, picture, rows.data(), &errors);
    png_destroy_write_struct(&png, &info);
    if (!encoded) {
        error = errors.writeError != 0 ? std::string("write failed: ") + std::strerror(errors.writeError)
                                       : std::string("PNG encoding failed: ") + errors.message;
    }
    return encoded;
}
