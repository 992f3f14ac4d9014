// The thumbnail scaler: its sizes, its means worked out by hand, and the fast
// path equal to the plain one from the definition on every kind of shape and
// for any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "imaging/thumbnail_scale.h"

namespace {

// A bottom-up 24-bit picture of its own, padded rows included.
struct SourcePicture {
    std::vector<BYTE> bits;
    DibView view;

    // Moving keeps the buffer that `view` points into; a copy would not.
    SourcePicture(SourcePicture&&) = default;
    SourcePicture(const SourcePicture&) = delete;
    SourcePicture& operator=(const SourcePicture&) = delete;

    // Starts out black, padding included. Each row is rounded up to a multiple of four bytes: 5
    // pixels take 15 bytes and get a stride of 16.
    SourcePicture(std::int32_t width, std::int32_t height)
    {
        view.width = width;
        view.height = height;
        view.stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        bits.assign(view.stride * static_cast<std::size_t>(height), 0);
        view.bits = bits.data();
    }
    // The last row in memory is the top one: in a picture 5 wide and 3 high, Pixel(1, 0) is at 2 *
    // 16 + 3 = 35. The three bytes there are blue, green, red.
    BYTE* Pixel(std::int32_t x, std::int32_t y)  // y from the top
    {
        return bits.data() + static_cast<std::size_t>(view.height - 1 - y) * view.stride +
               static_cast<std::size_t>(x) * 3;
    }
    const BYTE* Pixel(std::int32_t x, std::int32_t y) const
    {
        // The cast only reuses the address arithmetic; nothing is written through it.
        return const_cast<SourcePicture*>(this)->Pixel(x, y);
    }
};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on every
// platform. Padding stays zero.
SourcePicture Noise(std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    SourcePicture picture(width, height);
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            BYTE* pixel = picture.Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                pixel[c] = static_cast<BYTE>(random() & 0xFF);
            }
        }
    }
    return picture;
}

// The same addressing as SourcePicture::Pixel, for the scaler's bottom-up result. The pointer is
// good only while `picture` lives.
const BYTE* At(const ScaledPicture& picture, std::int32_t x, std::int32_t y)
{
    return picture.bits.data() + static_cast<std::size_t>(picture.size.height - 1 - y) * picture.stride +
           static_cast<std::size_t>(x) * 3;
}

}  // namespace

TEST(ThumbnailSize, FitsTheBoundKeepingProportionsAndNeverEnlarges)
{
    struct Case {
        std::int32_t width, height, bound;
        std::int32_t fittedWidth, fittedHeight;
    };
    // The longer side is brought down to the bound and the other follows in proportion, rounded to
    // nearest but at least 1: 5 x 3 in 1 gives 0.6 for the height, so 1.
    const Case cases[] = {
        {8192, 6144, 256, 256, 192},  // 4:3
        {6144, 8192, 256, 192, 256},  // 3:4
        {300, 200, 128, 128, 85},     // 85.33 rounds down
        {200, 300, 100, 67, 100},     // 66.67 rounds up
        {1000, 1000, 256, 256, 256},  // square
        {100, 50, 256, 100, 50},      // smaller than the bound: never enlarged
        {256, 256, 256, 256, 256},    // exactly the bound
        {1, 1, 256, 1, 1},            // one pixel
        {1, 1, 1, 1, 1},
        {4000, 10, 256, 256, 1},  // 0.64 rows would round to 1 anyway
        {10, 4000, 256, 1, 256},
        {30000, 1, 4096, 4096, 1},  // 0.14 rows: at least one
        {1, 30000, 1, 1, 1},
        {5, 3, 1, 1, 1},
        {30000, 29999, 4096, 4096, 4096},  // 4095.86 rounds up to the bound, not past it
    };
    for (const Case& test : cases) {
        const PictureSize size = FitWithin(test.width, test.height, test.bound);
        EXPECT_EQ(size.width, test.fittedWidth) << test.width << "x" << test.height << " in " << test.bound;
        EXPECT_EQ(size.height, test.fittedHeight) << test.width << "x" << test.height << " in " << test.bound;
    }
}

TEST(ThumbnailSize, StaysWithinTheBoundAndThePictureForEveryShape)
{
    // A fixed seed, so a failing shape turns up again on the next run. Adding 1 keeps zero out of
    // the sizes and bounds.
    std::mt19937 random(12);
    for (int i = 0; i < 20000; ++i) {
        const auto width = static_cast<std::int32_t>(random() % 30000 + 1);
        const auto height = static_cast<std::int32_t>(random() % 30000 + 1);
        const auto bound = static_cast<std::int32_t>(random() % 4096 + 1);
        const PictureSize size = FitWithin(width, height, bound);
        ASSERT_GE(size.width, 1);
        ASSERT_GE(size.height, 1);
        ASSERT_LE(size.width, std::min(width, bound));
        ASSERT_LE(size.height, std::min(height, bound));
        // The longer side uses the bound fully, or keeps its length when already shorter: 600 x
        // 200 in 256 must give a longer side of 256, 100 x 50 in 256 one of 100.
        ASSERT_EQ(std::max(size.width, size.height), std::min(std::max(width, height), bound));
    }
}

// Means worked out by hand, with the fractions at the edges of each cell.
TEST(AreaAverage, EachOutputPixelIsTheMeanOfTheAreaItCovers)
{
    // 3 x 1 to 2 x 1: the middle pixel is cut in half.
    SourcePicture row(3, 1);
    // Each output pixel covers 1.5 source pixels. Red is 255 throughout and green stays 0, so
    // mixed-up channels would show as well.
    const BYTE blues[] = {0, 90, 200};
    for (std::int32_t x = 0; x < 3; ++x) {
        row.Pixel(x, 0)[0] = blues[x];
        row.Pixel(x, 0)[2] = 255;
    }
    // Both paths are held to the hand-made numbers, since comparing them only with each other
    // would miss a mistake they share.
    for (const auto& scaled :
         {ScaleByAreaAverage(row.view, {2, 1}), ScaleByAreaAveragePlain(row.view, {2, 1})}) {
        EXPECT_EQ(At(scaled, 0, 0)[0], 30);   // (0 + 90 / 2) / 1.5
        EXPECT_EQ(At(scaled, 1, 0)[0], 163);  // (90 / 2 + 200) / 1.5 = 163.3
        EXPECT_EQ(At(scaled, 0, 0)[2], 255);
        EXPECT_EQ(At(scaled, 1, 0)[1], 0);
    }

    // 3 x 3 to 2 x 2: the corner cell holds one whole pixel, two halves and a quarter.
    SourcePicture square(3, 3);
    // Each output cell covers 1.5 x 1.5 = 2.25 source pixels, and the centre pixel gives a quarter
    // of itself to all four. Only green is set; the pixels not named count as 0.
    square.Pixel(0, 0)[1] = 100;
    square.Pixel(1, 0)[1] = 40;
    square.Pixel(0, 1)[1] = 40;
    square.Pixel(1, 1)[1] = 4;
    square.Pixel(2, 2)[1] = 225;
    for (const auto& scaled :
         {ScaleByAreaAverage(square.view, {2, 2}), ScaleByAreaAveragePlain(square.view, {2, 2})}) {
        EXPECT_EQ(At(scaled, 0, 0)[1], 63);   // (100 + 20 + 20 + 1) / 2.25 = 62.7
        EXPECT_EQ(At(scaled, 1, 0)[1], 9);    // (40 / 2 + 4 / 4) / 2.25 = 9.3
        EXPECT_EQ(At(scaled, 1, 1)[1], 100);  // (4 / 4 + 225) / 2.25 = 100.4
    }

    // Exactly half way rounds up.
    SourcePicture pair(1, 2);
    // The lower of the two pixels is 1 and the upper 0, a mean of 0.5.
    pair.Pixel(0, 1)[0] = 1;
    // The scaled picture is a temporary that lives to the end of this statement, so the pointer
    // from At is read in time.
    EXPECT_EQ(At(ScaleByAreaAverage(pair.view, {1, 1}), 0, 0)[0], 1);
    EXPECT_EQ(At(ScaleByAreaAveragePlain(pair.view, {1, 1}), 0, 0)[0], 1);
}

TEST(AreaAverage, TheFastPathEqualsThePlainOneOnEveryShape)
{
    struct Case {
        std::int32_t width, height, outWidth, outHeight;
    };
    // The shapes include unchanged sizes, one axis scaled alone, single rows and columns, and
    // sizes reduced by just one, such as 301 to 300, where nearly every cell edge cuts through a
    // pixel.
    std::vector<Case> cases = {
        {1, 1, 1, 1},         {5, 3, 5, 3},       {7, 5, 3, 2},
        {512, 384, 256, 192},  // whole multiples
        {997, 613, 256, 157}, {4000, 10, 256, 1}, {10, 4000, 1, 256},
        {4000, 10, 4000, 1},  {301, 7, 300, 7},   {7, 301, 7, 300},
        {33, 31, 32, 30},     {600, 2, 1, 1},     {2, 600, 2, 599},
        {255, 257, 254, 256},
    };
    std::mt19937 random(7);
    // Output sizes are drawn from 1 up to the source's own, since the scaler refuses larger ones.
    // The braces evaluate their values left to right, so the fixed seed gives the same cases each
    // run.
    for (int i = 0; i < 60; ++i) {
        const auto width = static_cast<std::int32_t>(random() % 300 + 1);
        const auto height = static_cast<std::int32_t>(random() % 300 + 1);
        cases.push_back({width, height,
                         static_cast<std::int32_t>(random() % static_cast<unsigned>(width) + 1),
                         static_cast<std::int32_t>(random() % static_cast<unsigned>(height) + 1)});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message()
                     << test.width << "x" << test.height << " to " << test.outWidth << "x" << test.outHeight);
        // The seed comes from the shape, so a failing case can be rebuilt alone: 5 x 3 uses 5 *
        // 7919 + 3 = 39598.
        const SourcePicture source =
            Noise(test.width, test.height, static_cast<std::uint32_t>(test.width * 7919 + test.height));
        const ScaledPicture expected = ScaleByAreaAveragePlain(source.view, {test.outWidth, test.outHeight});
        // The plain result is the yardstick for the loop below, so its own size and stride are
        // checked first: 5 pixels across need 16 bytes.
        ASSERT_EQ(expected.size.width, test.outWidth);
        ASSERT_EQ(expected.size.height, test.outHeight);
        ASSERT_EQ(expected.stride, (static_cast<std::size_t>(test.outWidth) * 3 + 3) / 4 * 4);
        // Several of the shapes have fewer output rows than there are threads here, down to a
        // single row for eight.
        for (const unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
            const ScaledPicture scaled =
                ScaleByAreaAverage(source.view, {test.outWidth, test.outHeight}, threads);
            ASSERT_EQ(scaled.stride, expected.stride);
            // Whole buffers are compared with no tolerance, so rounding must agree to the last bit
            // however the work is divided.
            ASSERT_EQ(scaled.bits, expected.bits) << threads << " threads";  // padding included: zero
        }
    }
}

// Each output cell covers exactly one source pixel, so its mean is that pixel. Only the 39 pixel
// bytes of a row are compared, not the padding byte.
TEST(AreaAverage, TheSameSizeGivesThePictureItself)
{
    const SourcePicture source = Noise(13, 6, 3);
    const ScaledPicture scaled = ScaleByAreaAverage(source.view, {13, 6}, 2);
    for (std::int32_t y = 0; y < 6; ++y) {
        for (std::int32_t x = 0; x < 13; ++x) {
            const BYTE* in = source.Pixel(x, y);
            const BYTE* out = At(scaled, x, y);
            ASSERT_EQ(std::vector<BYTE>(in, in + 3), std::vector<BYTE>(out, out + 3)) << x << "," << y;
        }
    }
}

// Weights that did not add up to the cell's area would shift a flat colour. 255 would show a sum
// too high or wrapped, 1 a value lost to rounding.
TEST(AreaAverage, AUniformPictureStaysUniformAtEverySize)
{
    SourcePicture source(101, 67);
    for (std::int32_t y = 0; y < 67; ++y) {
        for (std::int32_t x = 0; x < 101; ++x) {
            source.Pixel(x, y)[0] = 255;
            source.Pixel(x, y)[1] = 1;
            source.Pixel(x, y)[2] = 128;
        }
    }
    // From one cell over the whole picture to 100 x 66, one less on each side, where cells cover
    // barely more than a pixel; 101 x 1 shrinks the height alone.
    for (const PictureSize size :
         {PictureSize{1, 1}, PictureSize{100, 66}, PictureSize{37, 29}, PictureSize{101, 1}}) {
        const ScaledPicture scaled = ScaleByAreaAverage(source.view, size);
        for (std::int32_t y = 0; y < size.height; ++y) {
            for (std::int32_t x = 0; x < size.width; ++x) {
                ASSERT_EQ(At(scaled, x, y)[0], 255);
                ASSERT_EQ(At(scaled, x, y)[1], 1);
                ASSERT_EQ(At(scaled, x, y)[2], 128);
            }
        }
    }
}

// White is where sums run highest: 257 white rows under an output row are
// the most that 16-bit sums hold (65535), 258 need 32 bits.
TEST(AreaAverage, WhiteStaysWhiteAtTheLimitsOfTheSums)
{
    // Halved, these heights put 257, 258 and 515 rows under each output row. A column of 258 white
    // pixels sums to 65790, which 16 bits would wrap to 254.
    for (const std::int32_t height : {514, 516, 1030}) {
        SourcePicture source(3, height);
        // Fills the padding too: 9 pixel bytes in a stride of 12.
        std::fill(source.bits.begin(), source.bits.end(), BYTE{255});
        const ScaledPicture scaled = ScaleByAreaAverage(source.view, {2, 2});
        for (std::int32_t y = 0; y < 2; ++y) {
            for (std::int32_t x = 0; x < 2; ++x) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(At(scaled, x, y)[c], 255) << height << " rows: " << x << "," << y;
                }
            }
        }
    }
}

// A column of 17 M white pixels sums past 32 bits: such a picture takes the
// plain path, and its thumbnail is still white.
TEST(AreaAverage, APictureTooTallForThirtyTwoBitSumsIsStillExact)
{
    // 255 * 17,000,000 is 4,335,000,000, above the 32-bit limit of 4,294,967,295, which 16,843,009
    // white rows reach exactly.
    const std::int32_t height = 17'000'000;
    // Each row is one 3-byte pixel and a padding byte, 68,000,000 bytes in all. The multiplication
    // is done in size_t.
    std::vector<BYTE> bits(std::size_t{4} * height, 255);
    DibView source;
    source.width = 1;
    source.height = height;
    source.stride = 4;
    source.bits = bits.data();
    // Three output rows do not divide the height evenly: each covers 5,666,666 and two thirds
    // source rows, so fractional edges are tested at this size too.
    const ScaledPicture scaled = ScaleByAreaAverage(source, {1, 3});
    for (std::int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(At(scaled, 0, y)[0], 255);
        EXPECT_EQ(At(scaled, 0, y)[2], 255);
    }
}

TEST(AreaAverage, RefusesSizesOutsideOneToThePicture)
{
    const SourcePicture source = Noise(4, 3, 1);
    // A zero on each side, one past the width with the height at its limit, one past the height
    // with the width at its limit, and a negative width: each breaks the range on one side only.
    for (const PictureSize size :
         {PictureSize{0, 1}, PictureSize{1, 0}, PictureSize{5, 3}, PictureSize{4, 4}, PictureSize{-1, 2}}) {
        EXPECT_THROW(ScaleByAreaAverage(source.view, size), std::invalid_argument);
        EXPECT_THROW(ScaleByAreaAveragePlain(source.view, size), std::invalid_argument);
    }
}
