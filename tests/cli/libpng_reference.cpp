/*
 * Writes a bitmap to a PNG file and reads PNG files back through libpng, so that tests can compare
 * another encoder's files with libpng's own. Each public function opens the file, creates the
 * libpng structs and hands them to a helper that makes the calls which can fail. A libpng error
 * jumps back to the setjmp at the top of that helper, which returns false. The public function
 * therefore owns the file, the structs and the row storage, and releases them in the same way
 * after success and failure.
 */
#include "tests/cli/libpng_reference.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace clitest {

namespace {

// Kept free of objects with destructors, since libpng leaves it by longjmp.
bool Encode(png_structp png, png_infop info, const DibView& picture, png_bytepp rows, std::FILE* file)
{
    // This has to come before the other libpng calls: with no error handler installed, libpng
    // reports a fatal error by jumping to the point saved here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The resolution is written only when both axes have one, and must be set before
    // png_write_info, which writes the chunks that precede the image data.
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(picture.xPelsPerMeter),
                     static_cast<png_uint_32>(picture.yPelsPerMeter), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // The bitmap's pixels are stored blue first, while PNG wants red first.
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// `row` lives outside, since libpng leaves this by longjmp too.
bool Decode(png_structp png, png_infop info, std::FILE* file, std::vector<png_byte>& row,
            psdtest::Picture& picture)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Together these four bring any colour type to three 8-bit channels: palettes, low depths and
    // transparency are expanded first, then 16-bit samples cut to 8, alpha dropped and grey
    // tripled. The 3 * x indexing below relies on it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    // Valid only after png_read_update_info, which makes the row size that of the converted
    // pixels: 15 bytes for a width of 5.
    row.resize(png_get_rowbytes(png, info));
    for (int y = 0; y < picture.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < picture.width; ++x) {
            const png_byte* pixel = &row[3 * static_cast<std::size_t>(x)];
            picture.pixels.push_back(RGB(pixel[0], pixel[1], pixel[2]));
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// Requests no conversions, so depth, colour type and channel count describe the file as stored.
bool DecodeSamples(png_structp png, png_infop info, std::FILE* file, std::vector<png_byte>& row,
                   PngSamples& decoded)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    decoded.bitDepth = png_get_bit_depth(png, info);
    decoded.colourType = png_get_color_type(png, info);
    decoded.channels = png_get_channels(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    row.resize(png_get_rowbytes(png, info));
    const std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(decoded.channels);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (std::size_t i = 0; i < samples; ++i) {
            // PNG stores 16-bit samples high byte first: bytes 0x12 0x34 become 0x1234.
            decoded.samples.push_back(static_cast<std::uint16_t>(decoded.bitDepth == 16 ? row[2 * i] << 8 | row[2 * i + 1]
                                                                                 : row[i]));
        }
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodeSamplesWithLibpng(const std::string& path, PngSamples& decoded)
{
    // The helper appends samples, so results of an earlier call must be cleared.
    decoded = PngSamples{};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << path << ": cannot open";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row;
    // A null info also covers a failed png struct, so the helper never runs without both.
    const bool read = info != nullptr && DecodeSamples(png, info, file, row, decoded);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!read) {
        ADD_FAILURE() << path << ": libpng could not decode it";
    }
    return read;
}

// Unlike the decoders, this reports failure only through its result, adding no test failure.
bool WritePngWithLibpng(const DibView& picture, const std::string& path)
{
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (std::int32_t y = 0; y < picture.height; ++y) {
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(picture.TopDownRow(y));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool encoded = info != nullptr && Encode(png, info, picture, rows.data(), file);
    png_destroy_write_struct(&png, &info);
    // fclose comes first so that the file is closed even when encoding failed, and an error
    // flushing the last bytes counts as failure.
    return std::fclose(file) == 0 && encoded;
}

psdtest::Picture DecodedByLibpng(const std::string& path)
{
    psdtest::Picture picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << path << ": cannot open";
        return picture;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row;
    const bool decoded = info != nullptr && Decode(png, info, file, row, picture);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!decoded) {
        ADD_FAILURE() << path << ": libpng could not decode it";
        // Rows read before the error are discarded, so a damaged file never yields a partial
        // picture.
        return psdtest::Picture{};
    }
    return picture;
}

}  // namespace clitest
