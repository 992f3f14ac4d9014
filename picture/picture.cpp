/*
 * Keeps a picture's pixels, alpha, colour profile and 16-bit samples alive, and publishes them
 * through one view of raw pointers. Whatever replaces or releases a block must also update its
 * pointer in m_view, since readers see only the view. A bitmap or scaled picture comes first, then
 * alpha and greyness, then the 16-bit samples, whose channel count is checked against the other
 * two. Flattening and dropping alpha keep the 8-bit and 16-bit forms in step.
 */
#include "picture/picture.h"

#include <algorithm>
#include <utility>

#include "platform/os/parallel_for.h"
#include "psd/file_sized_memory.h"

CPicture::CPicture(ScaledPicture pixels) : m_pixels(std::move(pixels))
{
    // Taken from the member after the move, so the view points into the vector this object owns.
    m_view = m_pixels.View();
}

CPicture::CPicture(CPicture&& other) noexcept
{
    TakeFrom(other);
}

CPicture& CPicture::operator=(CPicture&& other) noexcept
{
    // Moving a vector onto itself leaves its contents unspecified, so self-assignment must do
    // nothing.
    if (this != &other) {
        TakeFrom(other);
    }
    return *this;
}

void CPicture::TakeFrom(CPicture& other)
{
    // Moving a plane or a vector keeps its block, and a bitmap's pixels stay
    // where the system put them, so the view still points at the pixels it
    // read.
    m_bitmap = std::move(other.m_bitmap);
    m_pixels = std::move(other.m_pixels);
    m_alpha = std::move(other.m_alpha);
    m_colourProfile = std::move(other.m_colourProfile);
    m_deep = std::move(other.m_deep);
    // Resetting the source's view makes it Empty() and leaves it no pointers to blocks it has
    // given up.
    m_view = std::exchange(other.m_view, DibView{});
}

bool CPicture::FromBitmap(COwnedBitmap bitmap, CPicture& picture)
{
    DibView view;
    // Read before anything is assigned, so a refused bitmap leaves the caller's picture as it was.
    if (!ReadDib(bitmap.Get(), view)) {
        return false;
    }
    // Clears the alpha, profile and 16-bit samples of an earlier picture, which would not describe
    // the new bitmap.
    picture = CPicture();
    picture.m_bitmap = std::move(bitmap);
    picture.m_view = view;
    return true;
}

void CPicture::SetAlpha(CAlphaPlane alpha)
{
    // Negative sides count as 0, as casting them to size_t would wrap to a huge number.
    const std::size_t pixels = static_cast<std::size_t>(m_view.width > 0 ? m_view.width : 0) *
                               static_cast<std::size_t>(m_view.height > 0 ? m_view.height : 0);
    if (alpha.empty() || alpha.size() != pixels) {
        return;
    }
    m_alpha = std::move(alpha);
    m_view.alpha = m_alpha.data();
}

void CPicture::DropAlpha()
{
    // Alpha is interleaved in the 16-bit samples, so without the plane their channel count would
    // no longer match the view. HasAlpha() must be asked before the pointer is cleared.
    if (HasAlpha() && HasDeepSamples()) {
        DropDeepSamples();
    }
    m_alpha.Release();
    m_view.alpha = nullptr;
}

void CPicture::LayOver(BackgroundColour colour, int threads)
{
    if (!HasAlpha()) {
        return;
    }
    const bool greyBehind = colour.red == colour.green && colour.green == colour.blue;
    if (HasDeepSamples()) {
        // At 16 bits: (colour x alpha + behind x (65535 - alpha)) / 65535,
        // rounded, the colour behind its 8 bits widened (v x 257).
        DeepSamples flat;
        // One channel is enough only when picture and background are both grey; this matches the
        // grey flag as it stands at the end.
        const int colours = m_view.grey && greyBehind ? 1 : 3;
        if (flat.Allocate(m_deep.width, m_deep.height, colours)) {
            const std::int64_t behind[3] = {colour.red * 257, colour.green * 257, colour.blue * 257};
            const auto width = static_cast<std::size_t>(m_deep.width);
            const auto step = static_cast<std::size_t>(m_deep.channels) * 2;
            // Alpha is the last sample of each pixel, high byte first: grey with alpha has a step
            // of 4 and alpha at byte 2, RGBA a step of 8 and alpha at byte 6.
            const std::size_t alphaAt = step - 2;
            // Parts of rows a task, enough of them for the threads to share evenly.
            const int parts = std::min(m_deep.height, std::max(threads, 1) * 4);
            // Neighbouring parts share a boundary, so each row belongs to exactly one task and the
            // tasks need no lock. With 10 rows in 4 parts the boundaries are 0, 2, 5, 7 and 10.
            const auto rowsOf = [&](int part) {
                return static_cast<std::int32_t>(std::int64_t{m_deep.height} * part / parts);
            };
            ParallelFor(std::max(threads, 1), parts, [&](int /*worker*/, int part) {
                for (std::int32_t y = rowsOf(part); y < rowsOf(part + 1); ++y) {
                    const std::uint8_t* in = m_deep.Data() + static_cast<std::size_t>(y) * m_deep.RowBytes();
                    std::uint8_t* out = flat.Data() + static_cast<std::size_t>(y) * flat.RowBytes();
                    for (std::size_t x = 0; x < width; ++x, in += step) {
                        const std::int64_t a = in[alphaAt] << 8 | in[alphaAt + 1];
                        for (int k = 0; k < colours; ++k) {
                            // A grey picture's one sample stands for all three.
                            const std::size_t from = m_view.grey ? 0 : 2 * static_cast<std::size_t>(k);
                            const std::int64_t sample = in[from] << 8 | in[from + 1];
                            // The products reach 65535 x 65535, beyond a signed 32-bit integer,
                            // hence the 64-bit operands. Adding 32767 rounds to nearest: sample
                            // 65535 at alpha 32768 over black gives 32768.
                            const std::int64_t over = (sample * a + behind[k] * (65535 - a) + 32767) / 65535;
                            *out++ = static_cast<std::uint8_t>(over >> 8);
                            *out++ = static_cast<std::uint8_t>(over);
                        }
                    }
                }
                return true;
            });
        }
        m_deep = std::move(flat);  // none where there was no room: the picture is its 8-bit one
    }
    // Runs while the view still has its alpha plane, which is released only afterwards.
    FlattenOverColour(m_view, MutableBits(), colour, threads);
    m_alpha.Release();
    m_view.alpha = nullptr;
    if (!greyBehind) {
        m_view.grey = false;
    }
    // The flattened samples are in a new block, perhaps with fewer channels, so pointer and stride
    // are both taken again.
    m_view.deep = m_deep.Present() ? m_deep.Data() : nullptr;
    m_view.deepStride = m_deep.Present() ? m_deep.RowBytes() : 0;
}

void CPicture::SetColourProfile(std::vector<std::uint8_t> profile)
{
    m_colourProfile = std::move(profile);
    m_view.colourProfile = m_colourProfile.empty() ? nullptr : m_colourProfile.data();
    m_view.colourProfileSize = m_colourProfile.size();
}

void CPicture::SetDeepSamples(DeepSamples samples)
{
    // A refusal leaves any earlier samples in place. The size check guarantees that every row the
    // stride leads to is really there.
    if (Empty() || samples.width != m_view.width || samples.height != m_view.height ||
        static_cast<std::size_t>(samples.channels) != m_view.WrittenChannels() ||
        samples.Size() != samples.RowBytes() * static_cast<std::size_t>(samples.height)) {
        return;
    }
    m_deep = std::move(samples);
    m_view.deep = m_deep.Data();
    m_view.deepStride = m_deep.RowBytes();
}

void CPicture::WidenToSixteenBits()
{
    if (Empty() || HasDeepSamples()) {
        return;
    }
    // Its size is the document's, so it keeps within the loader's budget.
    const int channels = static_cast<int>(m_view.WrittenChannels());
    DeepSamples wide;
    // The budget is asked before the allocation is tried: 4000 x 3000 with four channels needs
    // 96,000,000 bytes.
    if (!FileSizedBudgetAllows(SizeProduct({m_view.width, m_view.height, channels, 2})) ||
        !wide.Allocate(m_view.width, m_view.height, channels)) {
        return;  // the picture stays as it is, at 8 bits
    }
    const auto width = static_cast<std::size_t>(m_view.width);
    for (std::int32_t y = 0; y < m_view.height; ++y) {
        const BYTE* source = m_view.TopDownRow(y);
        std::uint8_t* out = wide.Data() + static_cast<std::size_t>(y) * wide.RowBytes();
        for (std::size_t x = 0; x < width; ++x, source += 3) {
            // v x 257 is v in both bytes.
            const auto put = [&out](BYTE value) {
                *out++ = value;
                *out++ = value;
            };
            if (m_view.grey) {
                put(source[0]);
            } else {
                // The bitmap holds blue, green, red, while the 16-bit samples run red, green,
                // blue, then alpha.
                put(source[2]);
                put(source[1]);
                put(source[0]);
            }
            if (m_view.alpha != nullptr) {
                put(m_view.AlphaRow(y)[x]);
            }
        }
    }
    SetDeepSamples(std::move(wide));
}

void CPicture::DropDeepSamples()
{
    m_deep = DeepSamples();
    m_view.deep = nullptr;
    m_view.deepStride = 0;
}
