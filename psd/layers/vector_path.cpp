// Reading a vector mask's path for the rectangle its curves cover.
//
// Each knot record holds three points (the control point before, the
// anchor, the control point after), each a vertical then a horizontal
// coordinate as signed 8.24 fixed-point fractions of the canvas. A subpath
// runs from knot to knot as cubic Bézier curves (closing back to its first
// knot when the subpath is closed); its bounds are the curves', found by
// sampling, not the control points', which lie outside a rounded corner.

#include "psd/layers/vector_path.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t kRecordBytes = 26;
constexpr int kSamplesPerCurve = 32;

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Knot {
    Point before;
    Point anchor;
    Point after;
};

std::int32_t Signed32(const std::uint8_t* at)
{
    const std::uint32_t value = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                                (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
    return static_cast<std::int32_t>(value);
}

Point ReadPoint(const std::uint8_t* at, int width, int height)
{
    constexpr double kOne = 16777216.0;  // 1.0 in 8.24 fixed point
    return Point{Signed32(at + 4) / kOne * width, Signed32(at) / kOne * height};
}

class CBounds {
   public:
    void Add(const Point& p)
    {
        m_left = std::min(m_left, p.x);
        m_right = std::max(m_right, p.x);
        m_top = std::min(m_top, p.y);
        m_bottom = std::max(m_bottom, p.y);
        m_any = true;
    }

    // The curve from a's anchor to b's, through a's after and b's before.
    void AddCurve(const Knot& a, const Knot& b)
    {
        for (int i = 0; i <= kSamplesPerCurve; ++i) {
            const double t = static_cast<double>(i) / kSamplesPerCurve;
            const double u = 1.0 - t;
            const double w0 = u * u * u;
            const double w1 = 3.0 * u * u * t;
            const double w2 = 3.0 * u * t * t;
            const double w3 = t * t * t;
            Add(Point{w0 * a.anchor.x + w1 * a.after.x + w2 * b.before.x + w3 * b.anchor.x,
                      w0 * a.anchor.y + w1 * a.after.y + w2 * b.before.y + w3 * b.anchor.y});
        }
    }

    bool Any() const { return m_any; }
    PaintBox Box() const { return PaintBox{m_left, m_top, m_right, m_bottom}; }

   private:
    double m_left = 1e300;
    double m_top = 1e300;
    double m_right = -1e300;
    double m_bottom = -1e300;
    bool m_any = false;
};

}  // namespace

bool ReadVectorPathBounds(const std::uint8_t* data, std::size_t length, int width, int height, PaintBox& bounds)
{
    if (data == nullptr || length < 8 || width <= 0 || height <= 0) {
        return false;
    }
    const std::int32_t version = Signed32(data);
    const std::uint32_t flags = static_cast<std::uint32_t>(Signed32(data + 4));
    if (version != 3 || (flags & 1u) != 0 || (flags & 4u) != 0) {
        return false;  // another version, or an inverted or disabled mask
    }
    const std::size_t records = (length - 8) / kRecordBytes;
    if (records > kMaxVectorPathRecords) {
        return false;
    }
    // Knots are taken as they come: each curve joins a knot to the one
    // before, and a closed subpath's last knot joins its first.
    CBounds box;
    Knot first;
    Knot previous;
    std::size_t knots = 0;     // read of the current subpath
    std::size_t expected = 0;  // announced by its length record
    bool closed = false;
    const auto finish = [&]() {
        if (knots == 1) {
            box.Add(first.anchor);
        } else if (closed && knots > 1) {
            box.AddCurve(previous, first);
        }
        return knots == expected;  // fewer knots than the subpath said
    };
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t* record = data + 8 + r * kRecordBytes;
        const int selector = (record[0] << 8) | record[1];
        if (selector == 0 || selector == 3) {
            if (!finish()) {
                return false;
            }
            knots = 0;
            closed = selector == 0;
            expected = static_cast<std::size_t>((record[2] << 8) | record[3]);
        } else if (selector == 1 || selector == 2 || selector == 4 || selector == 5) {
            if ((selector <= 2) != closed || knots >= expected) {
                return false;  // a knot of another kind of subpath, or one too many
            }
            const Knot knot{ReadPoint(record + 2, width, height), ReadPoint(record + 10, width, height),
                            ReadPoint(record + 18, width, height)};
            if (knots == 0) {
                first = knot;
            } else {
                box.AddCurve(previous, knot);
            }
            previous = knot;
            ++knots;
        } else if (selector > 8) {
            return false;
        }
    }
    if (!finish()) {
        return false;
    }
    if (!box.Any()) {
        return false;
    }
    bounds = box.Box();
    return true;
}
