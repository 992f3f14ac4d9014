#include "desktop/pixbuf_loader/pixbuf_picture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "desktop/pixbuf_loader/load_error.h"
#include "picture/picture_service.h"
#include "platform/os/parallel_for.h"
#include "platform/os/thread_count.h"
#include "psd/file_sized_memory.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define ORVANE_PIXBUF_SSSE3 1
#endif

namespace {

// Rows a thread reorders at least: below this, starting it costs more than
// the rows.
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;

// Swaps row `top` with row `bottom` (two different rows), each pixel's blue
// and red swapped on the way.
void SwapRowPair(BYTE* top, BYTE* bottom, std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x, top += 3, bottom += 3) {
        const BYTE b0 = top[0];
        const BYTE g0 = top[1];
        const BYTE r0 = top[2];
        top[0] = bottom[2];
        top[1] = bottom[1];
        top[2] = bottom[0];
        bottom[0] = r0;
        bottom[1] = g0;
        bottom[2] = b0;
    }
}

#ifdef ORVANE_PIXBUF_SSSE3
// The same, four pixels at a time with one byte shuffle each way: about
// three times as fast on one core, which is what a busy machine leaves.
// Each step reads 16 bytes and writes back 12, so the loop stops while a
// whole 16 bytes are still inside the row, and the rest goes pixel by pixel.
__attribute__((target("ssse3"))) void SwapRowPairSsse3(BYTE* top, BYTE* bottom, std::int32_t width)
{
    const __m128i reverseEachPixel = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    const auto store12 = [](BYTE* to, __m128i bytes) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
        const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
        std::memcpy(to + 8, &high, sizeof high);
    };
    std::int32_t x = 0;
    for (; x + 6 <= width; x += 4, top += 12, bottom += 12) {
        const __m128i fromTop =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top)), reverseEachPixel);
        const __m128i fromBottom =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom)), reverseEachPixel);
        store12(top, fromBottom);
        store12(bottom, fromTop);
    }
    SwapRowPair(top, bottom, width - x);
}
#endif

// The middle row of an odd height: blue and red swapped in place.
void SwapBlueAndRed(BYTE* row, std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x, row += 3) {
        std::swap(row[0], row[2]);
    }
}

using RowPairSwap = void (*)(BYTE*, BYTE*, std::int32_t);

RowPairSwap FastestRowPairSwap()
{
#ifdef ORVANE_PIXBUF_SSSE3
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) {
        return SwapRowPairSsse3;
    }
#endif
    return SwapRowPair;
}

// Pairs [first, last) of rows, counted from the top of the stored block.
void ReorderPairs(RowPairSwap swap, BYTE* bits, std::int32_t width, std::int32_t height, std::size_t stride,
                  std::int32_t first, std::int32_t last)
{
    for (std::int32_t y = first; y < last; ++y) {
        BYTE* top = bits + static_cast<std::size_t>(y) * stride;
        BYTE* bottom = bits + static_cast<std::size_t>(height - 1 - y) * stride;
        if (top == bottom) {
            SwapBlueAndRed(top, width);
        } else {
            swap(top, bottom, width);
        }
    }
}

void DeletePicture(guchar* /*pixels*/, gpointer picture)
{
    delete static_cast<CPicture*>(picture);
}

void FreePixels(guchar* pixels, gpointer /*unused*/)
{
    g_free(pixels);
}

// A picture with transparency as a pixbuf with alpha (not premultiplied, as
// gdk-pixbuf keeps it): four bytes a pixel do not fit in the picture's own
// rows, so they go to a block of their own.
GdkPixbuf* PixbufWithAlpha(const CPicture& picture, GError** error)
{
    const DibView& view = picture.View();
    const std::size_t width = static_cast<std::size_t>(view.width);
    const std::size_t stride = 4 * width;
    auto* pixels = static_cast<guchar*>(g_try_malloc(stride * static_cast<std::size_t>(view.height)));
    if (pixels == nullptr) {
        SetMemoryError(error, "the picture");
        return nullptr;
    }
    for (std::int32_t y = 0; y < view.height; ++y) {
        const BYTE* in = view.TopDownRow(y);
        const BYTE* alpha = view.AlphaRow(y);
        guchar* out = pixels + static_cast<std::size_t>(y) * stride;
        for (std::size_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = alpha[x];
        }
    }
    return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, view.width, view.height,
                                    static_cast<int>(stride), FreePixels, nullptr);
}

}  // namespace

void ReorderToTopDownRgb(BYTE* bits, std::int32_t width, std::int32_t height, std::size_t stride)
{
    // Every pair of rows, and the middle row of an odd height on its own.
    const std::int32_t pairs = (height + 1) / 2;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    const auto parts =
        std::min(static_cast<std::int32_t>(ThreadsForWork(ThreadsToUse(), bytes, kBytesPerThread)), pairs);
    const RowPairSwap swap = FastestRowPairSwap();
    const auto reorderPart = [=](std::int32_t part) {
        ReorderPairs(swap, bits, width, height, stride,
                     static_cast<std::int32_t>(static_cast<std::int64_t>(pairs) * part / parts),
                     static_cast<std::int32_t>(static_cast<std::int64_t>(pairs) * (part + 1) / parts));
    };
    // A thread that cannot be made leaves its parts to the others.
    ParallelFor(parts, parts, [&](int /*worker*/, int part) {
        reorderPart(part);
        return true;
    });
}

PictureSize ShrunkSize(PictureSize picture, PictureSize asked)
{
    return {std::clamp(asked.width, 1, picture.width), std::clamp(asked.height, 1, picture.height)};
}

GdkPixbuf* PixbufFromPicture(CPicture picture, PictureSize size, GError** error)
{
    if (size.width != picture.Size().width || size.height != picture.Size().height) {
        const std::int64_t scaledBytes =
            SizeProduct({(std::int64_t{size.width} * 3 + 3) & ~std::int64_t{3}, size.height});
        bool scaled = false;
        if (FileSizedBudgetAllows(scaledBytes)) {
            try {
                picture = ScalePicture(picture, size);
                scaled = true;
            } catch (const std::bad_alloc&) {
                scaled = false;
            }
        }
        if (!scaled) {
            SetMemoryError(error, "the scaled picture");
            return nullptr;
        }
    }
    if (picture.HasAlpha()) {
        return PixbufWithAlpha(picture, error);
    }
    // The pixels are their owner's to write, as a DIB section's are on
    // Windows; from here the pixbuf is that owner.
    auto* owned = new (std::nothrow) CPicture(std::move(picture));
    if (owned == nullptr) {
        SetMemoryError(error, "the picture");
        return nullptr;
    }
    const DibView& view = owned->View();
    ReorderToTopDownRgb(owned->MutableBits(), view.width, view.height, view.stride);
    return gdk_pixbuf_new_from_data(owned->MutableBits(), GDK_COLORSPACE_RGB, FALSE, 8, view.width, view.height,
                                    static_cast<int>(view.stride), DeletePicture, owned);
}
