/*
 * Makes PackBits data decodable from the middle. WalkPackBits goes through the units once without
 * storing samples, noting for each wanted output position the unit that covers it and where the
 * output ends. DecodePackBitsStretch then starts at such a unit and writes just the bytes of its
 * stretch, filling what lies past that end. Both read through CPackBitsInput, which keeps one
 * window of the file and moves it on demand.
 */
#include "psd/decode/packbits_scan.h"

#include <algorithm>
#include <cstring>

namespace {

// A unit's header and the most bytes that follow it.
constexpr std::size_t kLongestUnit = 129;

}  // namespace

const BYTE* CPackBitsInput::At(std::uint64_t offset, std::size_t want, std::size_t& available)
{
    // The end of the data gives a non-null pointer with nothing available, which callers tell
    // apart from a failed read, reported as null.
    if (offset >= m_end) {
        available = 0;
        return m_window;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(want, m_end - offset);
    // A request near the end is first cut to what exists, so a missing tail does not force the
    // window to be read again.
    if (offset < m_windowStart || offset + wanted > m_windowEnd) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(m_capacity, m_end - offset));
        if (!m_source.ReadAt(offset, m_window, length)) {
            return nullptr;
        }
        m_windowStart = offset;
        m_windowEnd = offset + length;
    }
    available = static_cast<std::size_t>(m_windowEnd - offset);
    return m_window + (offset - m_windowStart);
}

bool WalkPackBits(CPackBitsInput& input, std::uint64_t start, std::int64_t channels,
                  std::uint64_t channelBytes, const std::vector<std::uint64_t>& targets,
                  std::vector<PackBitsUnit>& units, PackBitsWalk& walk)
{
    std::uint64_t at = start;
    std::uint64_t out = 0;
    std::size_t next = 0;
    // Every target the unit at `at`, writing `length` bytes from `out`, covers.
    const auto record = [&](std::uint64_t length) {
        // Targets must be in ascending order, and `units` needs a place for each. A unit writing
        // 20 bytes from 90 covers target 100 and is noted with output 90; one long run may cover
        // several targets. Targets at or past the final position leave their units untouched.
        while (next < targets.size() && targets[next] < out + length) {
            units[next] = PackBitsUnit{at, out};
            ++next;
        }
    };
    walk.completed = false;
    for (std::int64_t channel = 0; channel < channels; ++channel) {
        std::uint64_t produced = 0;
        while (produced < channelBytes) {
            std::size_t available = 0;
            // Two bytes are enough to measure any unit; a literal's own bytes are stepped over
            // unread.
            const BYTE* bytes = input.At(at, 2, available);
            if (bytes == nullptr) {
                return false;
            }
            if (available == 0) {
                walk.reached = out;  // no header: the decoder stops here
                return true;
            }
            const unsigned header = bytes[0];
            if (header < 128) {
                // A literal cut short by the end still delivers what is there.
                const std::uint64_t length = header + 1u;
                // A header was found at `at`, so the subtraction cannot wrap. With the end at 100,
                // a literal of 10 whose header is at 95 delivers 4 bytes.
                const std::uint64_t copied = std::min(length, input.End() - at - 1);
                produced += length;
                record(copied);
                out += copied;
                if (copied < length) {
                    walk.reached = out;
                    return true;
                }
                at += 1 + length;
            } else if (header > 128) {
                if (available < 2) {
                    walk.reached = out;  // the value is missing: nothing written
                    return true;
                }
                const std::uint64_t length = 257u - header;
                produced += length;
                record(length);
                out += length;
                at += 2;
            } else {
                ++at;  // no operation
            }
        }
    }
    walk.completed = true;
    walk.reached = out;
    return true;
}

bool DecodePackBitsStretch(CPackBitsInput& input, PackBitsUnit unit, std::uint64_t from, std::size_t count,
                           std::uint64_t reached, BYTE fill, BYTE* destination)
{
    const std::uint64_t end = from + count;
    const std::uint64_t limit = std::min(end, reached);
    std::uint64_t at = unit.input;
    std::uint64_t out = unit.output;
    // A stretch that starts at or past the position reached has no unit:
    // all of it is fill.
    while (from < limit && out < limit) {
        std::size_t available = 0;
        // The window must hold a whole unit, or the length checks below would refuse long
        // literals.
        const BYTE* bytes = input.At(at, kLongestUnit, available);
        if (bytes == nullptr || available == 0) {
            return false;  // the walk found these bytes; the file changed
        }
        const unsigned header = bytes[0];
        if (header == 128) {
            ++at;
            continue;
        }
        const std::uint64_t length = header < 128 ? header + 1u : 257u - header;
        // Clips the unit to the stretch. For a stretch from 100, a literal of 20 bytes written
        // from 90 skips its first 10 and copies the rest, if the limit allows. A unit that ends
        // before the stretch only moves the positions on.
        const std::uint64_t first = std::max(out, from);
        const std::uint64_t last = std::min(out + length, limit);
        if (first < last) {
            BYTE* target = destination + (first - from);
            const auto span = static_cast<std::size_t>(last - first);
            if (header < 128) {
                const std::uint64_t skip = first - out;
                if (available < 1 + skip + span) {
                    return false;
                }
                std::memcpy(target, bytes + 1 + skip, span);
            } else {
                if (available < 2) {
                    return false;
                }
                std::memset(target, bytes[1], span);
            }
        }
        out += length;
        at += header < 128 ? 1 + length : 2;
    }
    // A stretch from 100 of 50 bytes with 120 reached gets 20 decoded bytes and 30 of fill. Taking
    // the larger value keeps the offset from wrapping when the stretch starts beyond the position
    // reached.
    const std::uint64_t filledFrom = std::max(from, limit);
    std::memset(destination + (filledFrom - from), fill, static_cast<std::size_t>(end - filledFrom));
    return true;
}
