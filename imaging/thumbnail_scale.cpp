#include "imaging/thumbnail_scale.h"

#include <algorithm>
#include <stdexcept>

#include "platform/os/parallel_for.h"
#include "platform/os/thread_count.h"

// Coordinates are kept exact in integer units: along an axis that shrinks
// from `in` source pixels to `out` output pixels, a source pixel is `out`
// units long and an output pixel `in` units. The overlap of the two is then
// a whole number of units, the weights of one output pixel add up to `in`
// along each axis, and the mean of its area is the weighted sum divided by
// in_x * in_y, rounded once at the end.

namespace {

constexpr std::int32_t kBytesPerPixel = 3;

std::size_t StrideOf(std::int32_t width)
{
    return (static_cast<std::size_t>(width) * kBytesPerPixel + 3) / 4 * 4;
}

ScaledPicture MakePicture(PictureSize size)
{
    ScaledPicture picture;
    picture.size = size;
    picture.stride = StrideOf(size.width);
    // The padding bytes are part of the layout and stay zero.
    picture.bits.assign(picture.stride * static_cast<std::size_t>(size.height), 0);
    return picture;
}

void CheckSizes(const DibView& source, PictureSize size)
{
    if (source.width <= 0 || source.height <= 0 || source.bits == nullptr) {
        throw std::invalid_argument("the source picture is empty");
    }
    if (size.width < 1 || size.height < 1 || size.width > source.width || size.height > source.height) {
        throw std::invalid_argument("a thumbnail is at least one pixel and at most the picture on each side");
    }
}

// The mean of a weighted sum whose weights add up to `total`, to the nearest.
BYTE Mean(std::uint64_t sum, std::uint64_t total)
{
    return static_cast<BYTE>((sum + total / 2) / total);
}

// The source pixels under one output pixel along one axis: `first` to
// `last`, the two ends weighted by how much of them lies inside, every pixel
// between them wholly inside (weight `out`).
struct Span {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::uint32_t firstWeight = 0;
    std::uint32_t lastWeight = 0;  // 0 when first == last
};

std::vector<Span> SpansOf(std::int32_t in, std::int32_t out)
{
    std::vector<Span> spans(static_cast<std::size_t>(out));
    for (std::int32_t i = 0; i < out; ++i) {
        const std::int64_t begin = std::int64_t{i} * in;
        const std::int64_t end = begin + in;
        Span& span = spans[static_cast<std::size_t>(i)];
        span.first = static_cast<std::int32_t>(begin / out);
        span.last = static_cast<std::int32_t>((end - 1) / out);
        span.firstWeight =
            static_cast<std::uint32_t>(std::min((span.first + std::int64_t{1}) * out, end) - begin);
        span.lastWeight =
            span.last > span.first ? static_cast<std::uint32_t>(end - std::int64_t{span.last} * out) : 0;
    }
    return spans;
}

// The fast path keeps one row's vertical sums in 32 bits: a column's sum is
// at most 255 x (source height), so taller sources take the plain path.
constexpr std::int32_t kFastPathMaxHeight = static_cast<std::int32_t>(UINT32_MAX / 255);

constexpr std::int64_t kMaxNarrowRows = 257;

// Below this many source bytes a thread costs more than it saves.
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;

// One worker's rows and sums, allocated before any thread starts so that no
// thread can fail to allocate.
struct Band {
    std::int32_t firstRow = 0;
    std::int32_t endRow = 0;
    // The rows lying wholly inside, unweighted: in 16 bits where no more
    // than 257 of them (255 x 257 = 65535) lie under an output row, which
    // halves the work of the loop that reads every source byte.
    std::vector<std::uint16_t> narrowWhole;
    std::vector<std::uint32_t> wideWhole;
    std::vector<std::uint32_t> weighted;  // the cut rows at each end, weighted
    std::vector<std::uint32_t> column;    // the two together: each column's weighted sum
};

class FastScaler {
   public:
    FastScaler(const DibView& source, ScaledPicture& target)
        : m_source(source),
          m_target(target),
          m_columns(SpansOf(source.width, target.size.width)),
          m_rows(SpansOf(source.height, target.size.height)),
          m_rowBytes(static_cast<std::size_t>(source.width) * kBytesPerPixel),
          m_total(std::uint64_t{static_cast<std::uint32_t>(source.width)} *
                  static_cast<std::uint32_t>(source.height)),
          m_narrow((std::int64_t{source.height} + target.size.height - 1) / target.size.height <=
                   kMaxNarrowRows)
    {
    }

    // Sizes a band's sums for this picture.
    void Prepare(Band& band) const
    {
        (m_narrow ? band.narrowWhole.resize(m_rowBytes) : band.wideWhole.resize(m_rowBytes));
        band.weighted.resize(m_rowBytes);
        band.column.resize(m_rowBytes);
    }

    void Run(Band& band) const
    {
        for (std::int32_t y = band.firstRow; y < band.endRow; ++y) {
            const Span& span = m_rows[static_cast<std::size_t>(y)];
            if (m_narrow) {
                SumRows(span, band.narrowWhole.data(), band);
            } else {
                SumRows(span, band.wideWhole.data(), band);
            }
            AverageColumns(band.column.data(), m_target.TopDownRow(y));
        }
    }

   private:
    // Adds up the source rows under one output row, then weights them into
    // band.column (every column's sum, in vertical units).
    template <typename Sum>
    void SumRows(const Span& span, Sum* whole, Band& band) const
    {
        const auto out = static_cast<std::uint32_t>(m_target.size.height);
        bool haveWhole = false;
        bool haveWeighted = false;
        const auto add = [&](std::int32_t y, std::uint32_t weight) {
            const BYTE* row = m_source.TopDownRow(y);
            if (weight == out) {
                AddRow(whole, row, !haveWhole);
                haveWhole = true;
            } else {
                AddWeightedRow(band.weighted.data(), row, weight, !haveWeighted);
                haveWeighted = true;
            }
        };
        add(span.first, span.firstWeight);
        for (std::int32_t y = span.first + 1; y < span.last; ++y) {
            add(y, out);
        }
        if (span.last > span.first) {
            add(span.last, span.lastWeight);
        }
        std::uint32_t* column = band.column.data();
        const std::uint32_t* weighted = band.weighted.data();
        if (haveWhole && haveWeighted) {
            for (std::size_t k = 0; k < m_rowBytes; ++k) {
                column[k] = out * std::uint32_t{whole[k]} + weighted[k];
            }
        } else if (haveWhole) {
            for (std::size_t k = 0; k < m_rowBytes; ++k) {
                column[k] = out * std::uint32_t{whole[k]};
            }
        } else {
            std::copy(weighted, weighted + m_rowBytes, column);
        }
    }

    // The loops the compiler vectorises; `start` writes instead of adding,
    // which spares clearing the sums for every output row.
    template <typename Sum>
    void AddRow(Sum* sums, const BYTE* row, bool start) const
    {
        if (start) {
            for (std::size_t k = 0; k < m_rowBytes; ++k) {
                sums[k] = row[k];
            }
        } else {
            for (std::size_t k = 0; k < m_rowBytes; ++k) {
                sums[k] = static_cast<Sum>(sums[k] + row[k]);
            }
        }
    }

    void AddWeightedRow(std::uint32_t* sums, const BYTE* row, std::uint32_t weight, bool start) const
    {
        if (start) {
            for (std::size_t k = 0; k < m_rowBytes; ++k) {
                sums[k] = weight * std::uint32_t{row[k]};
            }
        } else {
            for (std::size_t k = 0; k < m_rowBytes; ++k) {
                sums[k] += weight * std::uint32_t{row[k]};
            }
        }
    }

    void AverageColumns(const std::uint32_t* column, BYTE* out) const
    {
        const std::uint64_t inside = static_cast<std::uint32_t>(m_target.size.width);
        for (const Span& span : m_columns) {
            const std::uint32_t* first = column + static_cast<std::size_t>(span.first) * kBytesPerPixel;
            const std::uint32_t* last = column + static_cast<std::size_t>(span.last) * kBytesPerPixel;
            for (std::size_t c = 0; c < kBytesPerPixel; ++c) {
                std::uint64_t between = 0;
                for (const std::uint32_t* p = first + kBytesPerPixel + c; p < last; p += kBytesPerPixel) {
                    between += *p;
                }
                std::uint64_t sum = std::uint64_t{span.firstWeight} * first[c] + inside * between;
                if (span.last > span.first) {
                    sum += std::uint64_t{span.lastWeight} * last[c];
                }
                *out++ = Mean(sum, m_total);
            }
        }
    }

    const DibView& m_source;
    ScaledPicture& m_target;
    const std::vector<Span> m_columns;
    const std::vector<Span> m_rows;
    const std::size_t m_rowBytes;
    const std::uint64_t m_total;
    const bool m_narrow;
};

unsigned ThreadsFor(const DibView& source, std::int32_t outputRows, unsigned asked)
{
    unsigned threads = asked;
    if (threads == 0) {
        const std::uint64_t bytes = std::uint64_t{source.stride} * static_cast<std::uint64_t>(source.height);
        threads = static_cast<unsigned>(ThreadsForWork(ThreadsToUse(), bytes, kBytesPerThread));
    }
    return std::min(threads, static_cast<unsigned>(outputRows));
}

}  // namespace

PictureSize FitWithin(std::int32_t width, std::int32_t height, std::int32_t bound)
{
    // The long side takes min(side, bound); the short one follows it, rounded
    // to the nearest. It stays within both the bound and its own side,
    // since it is at most the long side's share of each.
    const auto follow = [](std::int64_t shortSide, std::int64_t longSide, std::int64_t longOut) {
        const std::int64_t rounded = (2 * shortSide * longOut + longSide) / (2 * longSide);
        return static_cast<std::int32_t>(std::max<std::int64_t>(1, rounded));
    };
    PictureSize size;
    if (width >= height) {
        size.width = std::min(width, bound);
        size.height = follow(height, width, size.width);
    } else {
        size.height = std::min(height, bound);
        size.width = follow(width, height, size.height);
    }
    return size;
}

DibView ScaledPicture::View() const
{
    DibView view;
    view.width = size.width;
    view.height = size.height;
    view.stride = stride;
    view.bits = bits.data();
    return view;
}

ScaledPicture ScaleByAreaAverage(const DibView& source, PictureSize size, unsigned threads)
{
    CheckSizes(source, size);
    if (source.height > kFastPathMaxHeight) {
        return ScaleByAreaAveragePlain(source, size);
    }
    ScaledPicture target = MakePicture(size);
    const FastScaler scaler(source, target);
    const unsigned count = ThreadsFor(source, size.height, threads);
    std::vector<Band> bands(count);
    for (unsigned t = 0; t < count; ++t) {
        // Output rows split evenly; each band reads only the source rows under its own.
        bands[t].firstRow = static_cast<std::int32_t>(std::int64_t{size.height} * t / count);
        bands[t].endRow = static_cast<std::int32_t>(std::int64_t{size.height} * (t + 1) / count);
        scaler.Prepare(bands[t]);
    }
    // A thread that cannot be made leaves its bands to the others.
    ParallelFor(static_cast<int>(count), static_cast<int>(count), [&](int /*worker*/, int band) {
        scaler.Run(bands[static_cast<std::size_t>(band)]);
        return true;
    });
    return target;
}

ScaledPicture ScaleByAreaAveragePlain(const DibView& source, PictureSize size)
{
    CheckSizes(source, size);
    ScaledPicture target = MakePicture(size);
    const std::int64_t inX = source.width;
    const std::int64_t inY = source.height;
    const std::int64_t outX = size.width;
    const std::int64_t outY = size.height;
    // The length two half-open intervals share.
    const auto overlap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    const auto total = static_cast<std::uint64_t>(inX * inY);
    for (std::int64_t j = 0; j < outY; ++j) {
        BYTE* out = target.TopDownRow(static_cast<std::int32_t>(j));
        for (std::int64_t i = 0; i < outX; ++i) {
            std::uint64_t sums[kBytesPerPixel] = {0, 0, 0};
            // Output pixel (i, j) spans [i inX, (i+1) inX) x [j inY, (j+1) inY);
            // source pixel (x, y) spans [x outX, (x+1) outX) x [y outY, (y+1) outY).
            for (std::int64_t y = j * inY / outY; y * outY < (j + 1) * inY; ++y) {
                const auto weightY = overlap(j * inY, (j + 1) * inY, y * outY, (y + 1) * outY);
                const BYTE* row = source.TopDownRow(static_cast<std::int32_t>(y));
                for (std::int64_t x = i * inX / outX; x * outX < (i + 1) * inX; ++x) {
                    const auto weight = static_cast<std::uint64_t>(
                        weightY * overlap(i * inX, (i + 1) * inX, x * outX, (x + 1) * outX));
                    for (std::size_t c = 0; c < kBytesPerPixel; ++c) {
                        sums[c] += weight * row[static_cast<std::size_t>(x) * kBytesPerPixel + c];
                    }
                }
            }
            for (const std::uint64_t sum : sums) {
                *out++ = Mean(sum, total);
            }
        }
    }
    return target;
}
