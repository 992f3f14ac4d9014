// PSD files written by an independent writer, ImageMagick: their pictures must
// match the source images they were written from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "psd/psd_image_loader.h"
#include "tests/support/picture.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

// At 24 bits a pixel, for instance, a row takes 111 bytes and is padded to 112, since bitmap rows
// are multiples of four bytes.
constexpr int kWidth = 37;  // odd, so that bitmap rows need padding
constexpr int kHeight = 23;

// Pixels are stored row by row from the top, 37 x 23 = 851 of them. When grey is set, the three
// channels of each pixel are equal.
struct Source {
    bool grey = false;
    std::vector<COLORREF> pixels;
};

// A gradient with a few flat areas; `colours` limits it to a small palette.
Source MakeSource(bool grey, int colours = 0)
{
    Source source;
    source.grey = grey;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The remainder keeps each channel within a byte. Blue is the one that wraps: at x =
            // 10, y = 10 it is 305 % 256 = 49.
            int r = (x * 7) % 256, g = (y * 11) % 256, b = (x * y * 3 + 5) % 256;
            if (x > 25 && y > 15) {
                r = g = b = 200;  // a flat block
            }
            // Any nonzero value selects the palette; the number itself is not used. Red and green
            // take four levels each, and blue follows from them because x % 4 and y % 4 fix the
            // parity of x + y, so there are 16 colours. Coming after the flat block, this
            // overwrites it.
            if (colours != 0) {
                r = (x % 4) * 80, g = (y % 4) * 80, b = ((x + y) % 2) * 255;
            }
            // This has to come last, so that green and blue copy the final red.
            if (grey) {
                g = b = r;
            }
            source.pixels.push_back(RGB(r, g, b));
        }
    }
    return source;
}

void WriteNetpbm(const Source& source, const std::string& path)
{
    // Binary mode keeps a sample of 10 from being written as a line ending. The stream closes when
    // the function returns, so the file is complete before the converter starts.
    std::ofstream out(path, std::ios::binary);
    out << (source.grey ? "P5 " : "P6 ") << kWidth << ' ' << kHeight << " 255\n";
    for (COLORREF pixel : source.pixels) {
        out.put(static_cast<char>(GetRValue(pixel)));
        if (!source.grey) {
            out.put(static_cast<char>(GetGValue(pixel)));
            out.put(static_cast<char>(GetBValue(pixel)));
        }
    }
}

// Filled through a reference because a function that uses ASSERT macros must return void. The
// loader is kept so that tests can look at its header and resolution afterwards.
struct Written {
    int status = 0;
    bool drew = false;
    Picture picture;
    CPsdImageLoader loader;
};

// Converts the source to PSD with the given options and loads the result.
void WriteAndLoad(const Source& source, const std::string& options, Written& result)
{
    // The temporary files give unique names, also to tests running side by side.
    const TempFile input(Bytes(), source.grey ? ".pgm" : ".ppm");
    const TempFile output(Bytes(), ".psd");
    WriteNetpbm(source, input.Path());
    const std::string command =
        std::string(ORVANE_CONVERT) + " " + input.Path() + " " + options + " " + output.Path();
    // A failed assertion leaves only this function and the calling test goes on. drew is then
    // still false, which ExpectPicture reports.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    result.status = result.loader.LoadFile(output.Path().c_str());
    result.drew = result.loader.DrewBitmap();
    result.picture = ReadPicture(result.loader.m_hBitmap);
}

int Channel(COLORREF colour, int which)
{
    // A COLORREF holds red in its lowest byte, so 0, 1 and 2 select red, green and blue. RGB(0x10,
    // 0x20, 0x30) is 0x302010, and index 1 gives 0x20.
    return static_cast<int>((colour >> (8 * which)) & 0xFF);
}

void ExpectPicture(const Written& written, const Source& source, int tolerance, const std::string& what)
{
    ASSERT_EQ(written.status, PSD_OK) << what;
    ASSERT_TRUE(written.drew) << what;
    ASSERT_EQ(written.picture.width, kWidth) << what;
    // The size must be settled before the loop, which uses one index for both pixel lists.
    ASSERT_EQ(written.picture.height, kHeight) << what;
    int worst = 0;
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            // Only the largest difference of any channel is kept, so a bad picture gives one
            // failure instead of up to 2553.
            worst = std::max(worst,
                             std::abs(Channel(written.picture.pixels[i], c) - Channel(source.pixels[i], c)));
        }
    }
    EXPECT_LE(worst, tolerance) << what;
}

TEST(ImageMagickFiles, GreyRgbAndAlphaPicturesMatchTheirSources)
{
    const Source grey = MakeSource(true);
    const Source colour = MakeSource(false);
    const struct {
        const Source* source;
        const char* options;
    } cases[] = {
        {&grey, "-compress None"},
        {&grey, "-compress RLE"},
        {&grey, "-depth 16 -compress RLE"},
        {&colour, "-compress None"},
        {&colour, "-compress RLE"},
        {&colour, "-depth 16 -compress None"},
        {&colour, "-depth 16 -compress RLE"},
        {&colour, "-alpha set -compress RLE"},
        {&colour, "-alpha set -compress None"},
    };
    for (const auto& c : cases) {
        Written written;
        WriteAndLoad(*c.source, c.options, written);
        // No tolerance is needed even at 16 bits: 200 widens to 200 x 257 = 0xC8C8, whose high
        // byte is 200 again. The added alpha channel is opaque and must leave the colours alone.
        ExpectPicture(written, *c.source, 0, c.options);
    }
}

TEST(ImageMagickFiles, PaletteFilesWithoutAColourCountAreDrawn)
{
    const Source palette = MakeSource(false, 16);
    for (const char* options : {"-type Palette -compress RLE", "-type Palette -compress None"}) {
        Written written;
        WriteAndLoad(palette, options, written);
        EXPECT_EQ(written.loader.m_header.colourMode, 2) << options;
        // 768 is 256 entries of three bytes, the full table, although the picture uses only 16
        // colours.
        EXPECT_EQ(written.loader.m_colourData.length, 768) << options;
        ExpectPicture(written, palette, 0, options);
    }
}

TEST(ImageMagickFiles, CmykFilesComeBackCloseToTheirSources)
{
    const Source colour = MakeSource(false);
    for (const char* options : {"-colorspace CMYK -compress RLE", "-colorspace CMYK -compress None"}) {
        Written written;
        WriteAndLoad(colour, options, written);
        // Checking the mode makes sure that the file really holds CMYK, so the comparison below
        // exercises that conversion.
        EXPECT_EQ(written.loader.m_header.colourMode, 4) << options;
        // Ink fractions are taken against 256 levels, so a level or two may go.
        ExpectPicture(written, colour, 3, options);
    }
}

TEST(ImageMagickFiles, TheResolutionIsRead)
{
    Written written;
    WriteAndLoad(MakeSource(false), "-density 300 -units PixelsPerInch -compress RLE", written);
    ASSERT_EQ(written.status, PSD_OK);
    EXPECT_EQ(written.loader.m_resolution.horizontalRes, 300);
    EXPECT_EQ(written.loader.m_resolution.verticalRes, 300);
    // 300 / 0.0254 = 11811.02, cut to 11811.
    EXPECT_EQ(written.picture.xPelsPerMeter, 11811);
}

}  // namespace
