// One layer channel's image data, read a band of rows at a time: raw,
// run-length (PackBits rows found through the row byte counts) or ZIP with
// and without prediction (one zlib stream per channel, its rows inflated in
// order by whichever worker's band comes next). Only the part of each row
// inside the canvas is kept, so nothing is sized by a rectangle the canvas
// does not show.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "psd/layer_bytes.h"
#include "psd/layer_records.h"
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

class CLayerChannel {
   public:
    CLayerChannel();
    ~CLayerChannel();
    CLayerChannel(const CLayerChannel&) = delete;
    CLayerChannel& operator=(const CLayerChannel&) = delete;

    // Checks the channel's compression and lengths against its rectangle and
    // finds where each visible row starts; `rect` is the layer's (or the
    // mask's) rectangle, clipped to canvasWidth x canvasHeight for reading.
    // The row starts are charged to `section`'s budget.
    LayerProblem Prepare(const CLayerBytes& file, const LayerChannelData& data, const LayerRect& rect,
                         int sampleBytes, std::int32_t canvasWidth, std::int32_t canvasHeight,
                         LayerSectionInfo& section);

    // The visible part of the rectangle in canvas coordinates.
    std::int32_t Top() const { return m_top; }
    std::int32_t Bottom() const { return m_bottom; }
    std::int32_t Left() const { return m_left; }
    std::int32_t Right() const { return m_right; }
    bool Visible() const { return m_top < m_bottom && m_left < m_right; }

    // Canvas rows [first, first + count), inside Top()..Bottom(), columns
    // Left()..Right(), as big-endian samples at out + row * stride. False
    // when the data does not decode to its rows or cannot be read.
    bool ReadRows(const CLayerBytes& file, std::int32_t first, int count, std::uint8_t* out,
                  std::size_t stride, CChannelScratch& scratch) const;

    // Wakes and fails every worker waiting for this channel's rows, once the
    // composition has failed elsewhere and the rows they wait for never come.
    void Abort() const;

    // The bytes a ZIP channel's stream has inflated so far, rows dropped
    // included; 0 for the other compressions.
    std::uint64_t Inflated() const;

   private:
    struct ZipStream;
    bool ReadRawRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                     std::size_t stride) const;
    bool ReadRunLengthRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                           std::size_t stride, CChannelScratch& scratch) const;
    bool ReadZipRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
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
