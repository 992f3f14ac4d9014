// One layer channel's image data, read a band of rows at a time: raw,
// run-length (PackBits rows found through the row byte counts) or ZIP with
// and without prediction (one zlib stream per channel, its rows inflated in
// order by whichever worker's band comes next). Only the part of each row
// inside the canvas is kept, so nothing is sized by a rectangle the canvas
// does not show.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "psd/layers/layer_bytes.h"
#include "psd/layers/layer_records.h"
#include "psd/load_status.h"

// A worker's buffer for compressed bytes, charged to the memory budget.
class CChannelScratch {
   public:
    CChannelScratch() = default;
    ~CChannelScratch();
    CChannelScratch(const CChannelScratch&) = delete;
    CChannelScratch& operator=(const CChannelScratch&) = delete;
    std::uint8_t* Reserve(std::size_t bytes);  // std::bad_alloc past the budget

   private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// How far the bands of one composition have finished, for the ZIP streams
// whose rows the bands take in turn, top to bottom: a worker waiting for
// its turn at a stream gives up as soon as every band above its own has
// finished, since no band is left that could take the rows before its own.
// So every wait ends: the topmost unfinished band never waits at all.
class CBandsFinished {
   public:
    CBandsFinished(int bands, int bandRows, std::int32_t height);
    // Records that the band is done (its task returned, whatever it gave);
    // true when that moved Rows() down, and the waiting workers should look.
    bool Finish(int band);
    // The rows above which every band has finished.
    std::int32_t Rows() const { return m_rows.load(); }

   private:
    std::mutex m_lock;
    std::vector<bool> m_done;
    int m_next = 0;  // the topmost band not done
    int m_bandRows;
    std::int32_t m_height;
    std::atomic<std::int32_t> m_rows{0};
};

// The band a read is for: the first row of the band, and where the bands
// stand (null: no other band is running, as on one thread).
struct BandTurn {
    const CBandsFinished* finished = nullptr;
    std::int32_t bandTop = 0;
};

class CLayerChannel {
   public:
    CLayerChannel();
    ~CLayerChannel();
    CLayerChannel(const CLayerChannel&) = delete;
    CLayerChannel& operator=(const CLayerChannel&) = delete;

    // Checks the channel's compression and lengths against its rectangle and
    // finds where each visible row starts; `rect` is the layer's (or the
    // mask's) rectangle, clipped for reading to `window`, the part of the
    // canvas whose rows and columns the composition will ask for (every row
    // of it, in order, from its top: a ZIP stream's rows above are inflated
    // and dropped). The row starts are charged to `section`'s budget.
    LayerProblem Prepare(const CLayerBytes& file, const LayerChannelData& data, const LayerRect& rect,
                         int sampleBytes, const LayerRect& window, LayerSectionInfo& section);

    // The most bytes reading the window's rows may inflate: a ZIP stream's
    // rows from the rectangle's top down to the window's last, and never
    // more than zlib can make of the channel's bytes; 0 for the other
    // compressions and for a channel with nothing in the window.
    std::uint64_t InflateEstimate() const;

    // The visible part of the rectangle in canvas coordinates (inside the
    // window).
    std::int32_t Top() const { return m_top; }
    std::int32_t Bottom() const { return m_bottom; }
    std::int32_t Left() const { return m_left; }
    std::int32_t Right() const { return m_right; }
    bool Visible() const { return m_top < m_bottom && m_left < m_right; }

    // Canvas rows [first, first + count), inside Top()..Bottom(), columns
    // Left()..Right(), as big-endian samples at out + row * stride. False
    // when the data does not decode to its rows or cannot be read.
    // A ZIP channel's rows are read in order: the read waits until the
    // bands above `turn`'s have taken theirs, and fails when they have all
    // finished without reaching `first`.
    bool ReadRows(const CLayerBytes& file, std::int32_t first, int count, std::uint8_t* out,
                  std::size_t stride, CChannelScratch& scratch, const BandTurn& turn) const;

    // Wakes and fails every worker waiting for this channel's rows, once the
    // composition has failed elsewhere and the rows they wait for never come.
    void Abort() const;
    // Wakes the workers waiting for this channel's rows to look again at
    // where the bands stand, once CBandsFinished::Finish said it moved.
    void WakeWaiting() const;
    // For a channel read twice in each band (a layer of a pass-through group
    // that has layers clipped to it): a ZIP stream keeps the rows it gave
    // last and gives them again to the same read, and gives the next band
    // its turn only once the band before has finished. Called after Prepare.
    void RepeatRows();
    // Whether reads of this channel may wait for other bands' (a ZIP
    // stream with rows to read).
    bool Streamed() const { return m_zip != nullptr; }

    // The bytes a ZIP channel's stream has inflated so far, rows dropped
    // included; 0 for the other compressions.
    std::uint64_t Inflated() const;

   private:
    struct ZipStream;
    // Prepare's parts: the rectangle and its visible part in the window;
    // run-length data's row counts checked and its visible rows found.
    void ClipToWindow(const LayerRect& rect, const LayerRect& window);
    LayerProblem FindRowStarts(const CLayerBytes& file, LayerSectionInfo& section);

    bool ReadRawRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                     std::size_t stride) const;
    bool ReadRunLengthRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                           std::size_t stride, CChannelScratch& scratch) const;
    bool ReadZipRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                     std::size_t stride, const BandTurn& turn) const;
    // Inflates the stream's rows up to row + count, those from `row` on
    // into `out` (the rows before are dropped); false when it failed.
    bool InflateRows(const CLayerBytes& file, ZipStream& zip, std::int64_t row, int count, std::uint8_t* out,
                     std::size_t stride) const;

    // A row's bytes, and the bytes of its visible part and where they start.
    std::uint64_t RowBytes() const { return static_cast<std::uint64_t>(m_width) * m_sampleBytes; }
    std::uint64_t KeepBegin() const
    {
        return static_cast<std::uint64_t>(std::int64_t{m_left} - m_rectLeft) * m_sampleBytes;
    }
    std::uint64_t KeepBytes() const { return static_cast<std::uint64_t>(m_right - m_left) * m_sampleBytes; }

    int m_compression = 0;
    std::uint64_t m_sampleBytes = 1;
    std::uint64_t m_dataOffset = 0;  // after the compression field
    std::uint64_t m_dataLength = 0;
    std::int64_t m_width = 0;  // of the whole rectangle
    std::int64_t m_height = 0;
    std::int32_t m_rectTop = 0;
    std::int32_t m_rectLeft = 0;
    std::int32_t m_top = 0, m_bottom = 0, m_left = 0, m_right = 0;
    // Run-length data: where each visible row's bytes start, and one more.
    std::vector<std::uint64_t> m_rowStarts;
    std::unique_ptr<ZipStream> m_zip;
};
