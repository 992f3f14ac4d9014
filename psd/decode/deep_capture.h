// A 16-bit document's samples kept while the banded paths decode its
// composite for the picture: each band's channels, decoded (or read) once
// into a worker's buffer to be drawn, are interleaved from there into the
// samples, on the same threads, so that the rows are neither read nor
// decoded a second time after the load. The colour channels are the ones
// drawn; the channel that may hold the transparency is decoded beside them
// into one more plane of the band buffer.
//
// What is caught is only used where it is exactly what reading the
// channels again would give (TakeCaught): every band stored, the channels
// the load settled on afterwards, the rows of the same data.
#pragma once

#include <atomic>
#include <cstdint>

#include "psd/deep_samples.h"

class CDeepCapture {
   public:
    CDeepCapture() = default;
    ~CDeepCapture() { ReleaseCharge(); }
    CDeepCapture(const CDeepCapture&) = delete;
    CDeepCapture& operator=(const CDeepCapture&) = delete;

    // Asks for `colours` colour channels and, where `alphaChannel` is not
    // -1, that channel of the file after them; 0 colours asks for nothing.
    void Plan(int colours, int alphaChannel);
    // Lets everything go, the plan too.
    void Reset();

    // The file's channel kept after the colours that the band does not
    // draw (and must decode into its extra plane), or -1; `planesDrawn` is
    // the band's own planes.
    int ExtraChannel(int planesDrawn) const;
    // Room for a `width` x `height` picture's samples, where something is
    // asked for and the memory budget has room for them beside what the
    // decode holds; false (nothing kept) otherwise. They are charged to the
    // budget until Finish, so that the band buffers made after them must
    // fit beside them.
    bool Begin(std::int32_t width, std::int32_t height);
    // Rows [firstRow, firstRow + rows) from a band buffer holding the
    // `planesDrawn` planes drawn and then the extra one, each `planeBytes`
    // long, 16-bit samples as the file holds them. Bands may be stored on
    // several threads at once.
    void StoreBand(const std::uint8_t* samples, std::int64_t planeBytes, int planesDrawn, int firstRow, int rows);
    // A band whose extra plane could not be read: what was caught is not
    // whole, and will not be used.
    void Fail() { m_failed.store(true, std::memory_order_relaxed); }
    // The end of the decode: the samples are kept only where it drew.
    void Finish(bool drawn);

    // The samples caught whole with `alphaChannel` after the colours (-1:
    // none), and nothing otherwise; either way nothing is held after.
    DeepSamples TakeCaught(int alphaChannel);

   private:
    int Count() const { return m_colours + (m_alphaChannel >= 0 ? 1 : 0); }
    void ReleaseCharge();

    int m_colours = 0;
    int m_alphaChannel = -1;
    DeepSamples m_samples;
    std::atomic<bool> m_failed{false};
    bool m_whole = false;
    std::int64_t m_charged = 0;  // the samples' bytes counted against the budget
};
