#include "desktop/pixbuf_loader/pixbuf_picture.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/pixbuf_loader/load_error.h"
#include "imaging/dib_view.h"
#include "psd/file_sized_memory.h"

namespace {

// Rows a thread reorders at least: below this, starting it costs more than
// the rows.
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;
constexpr unsigned kMaxThreads = 32;

// Swaps row `top` with row `bottom` (the same row for the middle one), each
// pixel's blue and red swapped on the way.
void SwapRows(BYTE* top, BYTE* bottom, std::int32_t width)
{
    if (top == bottom) {
        for (std::int32_t x = 0; x < width; ++x, top += 3) {
            std::swap(top[0], top[2]);
        }
        return;
    }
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

// Pairs [first, last) of rows, counted from the top of the stored block.
void ReorderPairs(BYTE* bits, std::int32_t width, std::int32_t height, std::size_t stride, std::int32_t first,
                  std::int32_t last)
{
    for (std::int32_t y = first; y < last; ++y) {
        SwapRows(bits + static_cast<std::size_t>(y) * stride,
                 bits + static_cast<std::size_t>(height - 1 - y) * stride, width);
    }
}

void DeleteBitmap(guchar* /*pixels*/, gpointer bitmap)
{
    DeleteObject(static_cast<HBITMAP>(bitmap));
}

void DeleteScaledPicture(guchar* /*pixels*/, gpointer picture)
{
    delete static_cast<ScaledPicture*>(picture);
}

}  // namespace

void ReorderToTopDownRgb(BYTE* bits, std::int32_t width, std::int32_t height, std::size_t stride)
{
    // Every pair of rows, and the middle row of an odd height on its own.
    const std::int32_t pairs = (height + 1) / 2;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    const auto parts = static_cast<std::int32_t>(
        std::min({machine, kMaxThreads, static_cast<unsigned>(bytes / kBytesPerThread) + 1u,
                  static_cast<unsigned>(pairs)}));
    const auto reorderPart = [=](std::int32_t part) {
        ReorderPairs(bits, width, height, stride,
                     static_cast<std::int32_t>(static_cast<std::int64_t>(pairs) * part / parts),
                     static_cast<std::int32_t>(static_cast<std::int64_t>(pairs) * (part + 1) / parts));
    };
    std::vector<std::thread> workers;
    std::int32_t started = 1;
    for (; started < parts; ++started) {
        try {
            workers.emplace_back(reorderPart, started);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: this one does the rest
        }
    }
    reorderPart(0);
    for (std::int32_t part = started; part < parts; ++part) {
        reorderPart(part);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

PictureSize ShrunkSize(PictureSize picture, PictureSize asked)
{
    return {std::clamp(asked.width, 1, picture.width), std::clamp(asked.height, 1, picture.height)};
}

GdkPixbuf* PixbufFromBitmap(HBITMAP bitmap, PictureSize size, GError** error)
{
    DibView view;
    if (!ReadDib(bitmap, view)) {
        DeleteObject(bitmap);
        SetLoadError(error, 0, 0, 0);
        return nullptr;
    }
    if (size.width == view.width && size.height == view.height) {
        // The DIB section's pixels are its owner's to write, as on Windows;
        // from here the pixbuf is that owner.
        BYTE* bits = const_cast<BYTE*>(view.bits);
        ReorderToTopDownRgb(bits, view.width, view.height, view.stride);
        return gdk_pixbuf_new_from_data(bits, GDK_COLORSPACE_RGB, FALSE, 8, view.width, view.height,
                                        static_cast<int>(view.stride), DeleteBitmap, bitmap);
    }
    const std::int64_t scaledBytes =
        SizeProduct({(std::int64_t{size.width} * 3 + 3) & ~std::int64_t{3}, size.height});
    ScaledPicture* scaled = nullptr;
    if (FileSizedBudgetAllows(scaledBytes)) {
        try {
            scaled = new ScaledPicture(ScaleByAreaAverage(view, size));
        } catch (const std::bad_alloc&) {
            scaled = nullptr;
        }
    }
    DeleteObject(bitmap);
    if (scaled == nullptr) {
        SetMemoryError(error, "the scaled picture");
        return nullptr;
    }
    ReorderToTopDownRgb(scaled->bits.data(), scaled->size.width, scaled->size.height, scaled->stride);
    return gdk_pixbuf_new_from_data(scaled->bits.data(), GDK_COLORSPACE_RGB, FALSE, 8, scaled->size.width,
                                    scaled->size.height, static_cast<int>(scaled->stride),
                                    DeleteScaledPicture, scaled);
}
