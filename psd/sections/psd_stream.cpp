/*
 * Gives a load one forward-moving byte source over three kinds of input: a stdio stream read
 * through a buffer, bytes complete in memory, and bytes in memory still arriving. The unread bytes
 * lie between m_next and m_limit; a read uses those up first and calls Refill when none are left.
 * m_passed counts what has gone by outside the present buffer, across refills, direct reads and
 * seeks. Reads and skips that fall short set m_atEnd, while SeekForward leaves it alone.
 */
#include "psd/sections/psd_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/os/arriving_bytes.h"

namespace {

// The size and current position of a regular file behind the stream, when it
// has one, so that a long skip can be a seek.
bool RegularFileExtent(std::FILE* file, std::int64_t& size, std::int64_t& position)
{
#ifdef _WIN32
    const int fd = _fileno(file);
    struct _stat64 status {};
    if (fd < 0 || _fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        return false;
    }
    position = _ftelli64(file);
#else
    const int fd = fileno(file);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    position = ftello(file);
#endif
    size = status.st_size;
    // Turning down a position past the end keeps size - position in SkipBytes from going below
    // zero.
    return position >= 0 && position <= size;
}

}  // namespace

// The whole range is available from the start and nothing can follow it; null bytes give an empty
// stream whatever the size says.
CPsdStream::CPsdStream(const BYTE* bytes, std::size_t size)
    : m_file(nullptr),
      m_base(bytes),
      m_next(bytes),
      m_limit(bytes != nullptr ? bytes + size : bytes),
      m_sourceDone(true),
      m_inMemory(true)
{
}

// No byte is available yet, so the first read that wants one goes through Refill and waits there.
CPsdStream::CPsdStream(const CArrivingBytes& arriving)
    : m_file(nullptr),
      m_base(arriving.Data()),
      m_next(arriving.Data()),
      m_limit(arriving.Data()),
      m_inMemory(true),
      m_arriving(&arriving)
{
}

// Only m_limit moves: the bytes stay in place, so m_base and m_next remain valid.
void CPsdStream::TakeArrived(std::uint64_t wanted)
{
    m_arriving->WaitFor(wanted);
    m_limit = m_base + m_arriving->SoFar();
    // Once every byte is in, the stream is the one over the whole file.
    if (m_arriving->Ended()) {
        // The count is taken afresh because more bytes may have come between SoFar and Ended.
        m_limit = m_base + m_arriving->WaitForEnd();
        m_sourceDone = true;
        m_arriving = nullptr;
    }
}

CPsdStream::CPsdStream(std::FILE* file)
    : m_file(file),
      m_buffer(new (std::nothrow) BYTE[kCapacity]),
      m_base(m_buffer.get()),
      m_next(m_buffer.get()),
      m_limit(m_buffer.get())
{
    // Without a buffer the stream delivers nothing, which every stage handles.
    if (m_buffer == nullptr) {
        m_sourceDone = true;
    }
}

bool CPsdStream::Refill()
{
    if (m_arriving != nullptr) {
        const BYTE* had = m_limit;
        // Asks for just one byte beyond those already seen, so that a read does not wait for more
        // than it needs to go on.
        TakeArrived(static_cast<std::uint64_t>(m_limit - m_base) + 1);
        return m_limit != had;
    }
    if (m_sourceDone || m_file == nullptr) {
        return false;
    }
    // Overwrites the buffer from its start, so every byte up to m_limit must have been used before
    // a file refill.
    const std::size_t arrived = std::fread(m_buffer.get(), 1, kCapacity, m_file);
    // Adds the old buffer's length, which has to happen before m_limit is set for the new one.
    m_passed += static_cast<std::uint64_t>(m_limit - m_base);
    m_next = m_buffer.get();
    m_limit = m_next + arrived;
    if (arrived == 0) {
        m_sourceDone = true;
    }
    return arrived != 0;
}

bool CPsdStream::SeekFile(std::int64_t offset, int origin)
{
#ifdef _WIN32
    return _fseeki64(m_file, offset, origin) == 0;
#else
    return fseeko(m_file, static_cast<off_t>(offset), origin) == 0;
#endif
}

bool CPsdStream::NextFileOffset(std::uint64_t& offset) const
{
    if (m_inMemory) {
        // As a file's position would be; a seek beyond the end leaves none.
        offset = Consumed();
        return m_arriving != nullptr ? m_arriving->WaitFor(offset)
                                     : offset <= static_cast<std::uint64_t>(m_limit - m_base);
    }
    std::int64_t size = 0;
    std::int64_t position = 0;
    if (m_sourceDone || m_file == nullptr || !RegularFileExtent(m_file, size, position)) {
        return false;
    }
    // The file stands after the buffered bytes, not at the next one to be read: at position 5000
    // with 1200 bytes unread, the next offset is 3800.
    const auto buffered = static_cast<std::int64_t>(m_limit - m_next);
    if (position < buffered) {
        return false;
    }
    offset = static_cast<std::uint64_t>(position - buffered);
    return true;
}

bool CPsdStream::ReadItem(void* destination, std::size_t width)
{
    return ReadBytes(destination, width) == width;
}

std::size_t CPsdStream::ReadBytes(void* destination, std::size_t count)
{
    auto* out = static_cast<BYTE*>(destination);
    std::size_t delivered = 0;
    while (delivered < count) {
        std::size_t available = static_cast<std::size_t>(m_limit - m_next);
        if (available == 0) {
            const std::size_t wanted = count - delivered;
            if (wanted >= kCapacity && !m_sourceDone && m_file != nullptr && m_buffer != nullptr) {
                // A long read goes straight into the destination.
                const std::size_t arrived = std::fread(out + delivered, 1, wanted, m_file);
                // These bytes never enter the buffer, so they are counted here and m_next stays
                // where it is.
                m_passed += arrived;
                delivered += arrived;
                // Only a read that comes up short marks the end; one that takes exactly the last
                // bytes leaves m_atEnd unset, as stdio does with feof.
                if (arrived < wanted) {
                    m_sourceDone = true;
                    m_atEnd = true;
                }
                return delivered;
            }
            if (!Refill()) {
                m_atEnd = true;
                return delivered;
            }
            available = static_cast<std::size_t>(m_limit - m_next);
        }
        const std::size_t step = std::min(available, count - delivered);
        std::memcpy(out + delivered, m_next, step);
        m_next += step;
        delivered += step;
    }
    return delivered;
}

std::uint64_t CPsdStream::SkipBytes(std::uint64_t count)
{
    const std::uint64_t buffered = static_cast<std::uint64_t>(m_limit - m_next);
    if (count <= buffered) {
        m_next += count;
        return count;
    }
    std::uint64_t skipped = buffered;
    m_next = m_limit;
    std::int64_t size = 0;
    std::int64_t position = 0;
    if (!m_sourceDone && m_file != nullptr && RegularFileExtent(m_file, size, position)) {
        const std::uint64_t remaining = static_cast<std::uint64_t>(size - position);
        const std::uint64_t wanted = count - skipped;
        // The seek is held to the file's end so that the result counts only bytes that exist:
        // skipping 300 with 20 buffered and 100 left in the file seeks 100 of the 280 wanted,
        // returns 120 and sets m_atEnd.
        const std::uint64_t step = std::min(wanted, remaining);
        if (SeekFile(static_cast<std::int64_t>(step), SEEK_CUR)) {
            m_passed += step;
            if (step < wanted) {
                m_sourceDone = true;
                m_atEnd = true;
            }
            return skipped + step;
        }
    }
    // Where no seek was possible, as on a pipe or in memory, the bytes are passed over one buffer
    // at a time.
    while (skipped < count) {
        std::size_t available = 0;
        if (Buffered(available) == nullptr) {
            m_atEnd = true;
            break;
        }
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(available, count - skipped));
        m_next += step;
        skipped += step;
    }
    return skipped;
}

void CPsdStream::SeekForward(std::uint64_t count)
{
    if (m_arriving != nullptr && count > static_cast<std::uint64_t>(m_limit - m_next)) {
        const std::uint64_t consumed = Consumed();
        // The target is capped at UINT64_MAX, since a wrapped sum would wait for too few bytes.
        TakeArrived(count <= UINT64_MAX - consumed ? consumed + count : UINT64_MAX);
    }
    const std::uint64_t buffered = static_cast<std::uint64_t>(m_limit - m_next);
    if (count <= buffered) {
        m_next += count;
        return;
    }
    m_next = m_limit;
    const std::uint64_t rest = count - buffered;
    // The whole distance is counted even when it leads past the end, unlike in SkipBytes, so the
    // position is where a file's would be after such a seek.
    m_passed += rest;
    // Past the last byte a seek still succeeds and later reads find nothing;
    // a stream that cannot seek that far is treated the same way.
    if (m_sourceDone || m_file == nullptr || rest > static_cast<std::uint64_t>(INT64_MAX) ||
        !SeekFile(static_cast<std::int64_t>(rest), SEEK_CUR)) {
        m_sourceDone = true;
    }
}
