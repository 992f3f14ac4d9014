// The loader's input stream: a standard I/O stream read through a large
// buffer of our own, so that byte-at-a-time reading costs a pointer step, or
// a file's bytes already in memory, read in place.
//
// Every operation behaves exactly as the equivalent sequence of fread calls
// on the stream would: what it consumes, what it reports as delivered and when
// end of file shows. End of file shows only after a read has tried to go past
// the last byte; reading exactly the remaining bytes does not yet show it.
// A read error ends the stream as end of file does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/win32_gdi.h"

class CArrivingBytes;

class CPsdStream {
   public:
    explicit CPsdStream(std::FILE* file);
    // The whole file in memory (which must outlive the stream), behaving as
    // a regular file of those bytes would.
    CPsdStream(const BYTE* bytes, std::size_t size);
    // A file's bytes still arriving (which must outlive the stream), behaving
    // as the whole file in memory would: a step past the bytes there waits
    // until more have come or the input has ended.
    explicit CPsdStream(const CArrivingBytes& arriving);

    // One item of `width` bytes: true when it came whole. Bytes of an item cut
    // short by the end still land in `destination`.
    bool ReadItem(void* destination, std::size_t width);

    // `count` single-byte reads into `destination`; returns how many arrived.
    std::size_t ReadBytes(void* destination, std::size_t count);

    // `count` single-byte reads whose bytes are discarded; returns how many
    // arrived. A regular file is passed over by seeking, with the same effect.
    std::uint64_t SkipBytes(std::uint64_t count);

    // A relative seek forward, as fseek: it never shows end of file itself,
    // even past the last byte; the reads after it do.
    void SeekForward(std::uint64_t count);

    // One byte, 0..255, or -1 when none could be read.
    int ReadByte()
    {
        if (m_next == m_limit && !Refill()) {
            m_atEnd = true;
            return -1;
        }
        return *m_next++;
    }

    bool AtEnd() const { return m_atEnd; }

    // How many bytes the stream has consumed: delivered, skipped or sought
    // over (a seek past the last byte counts in full, as the file position
    // after fseek would).
    std::uint64_t Consumed() const { return m_passed + static_cast<std::uint64_t>(m_next - m_base); }

    // The offset in the file of the next byte the stream would deliver, when
    // the stream reads a regular file (or one in memory) that still has bytes
    // for it to read.
    bool NextFileOffset(std::uint64_t& offset) const;

    // Direct access for decoders: the bytes buffered now (refilled when none
    // are), or null when the stream has no more. Asking does not show end of
    // file; a decoder that needed a byte and found none calls MarkEnd.
    const BYTE* Buffered(std::size_t& available)
    {
        if (m_next == m_limit && !Refill()) {
            available = 0;
            return nullptr;
        }
        available = static_cast<std::size_t>(m_limit - m_next);
        return m_next;
    }
    void Consume(std::size_t count) { m_next += count; }
    void MarkEnd() { m_atEnd = true; }

   private:
    bool Refill();
    // For arriving bytes: takes in what has come, waiting for at least
    // `wanted` bytes from the start or the end of the input.
    void TakeArrived(std::uint64_t wanted);
    bool SeekFile(std::int64_t offset, int origin);

    static constexpr std::size_t kCapacity = 256 * 1024;

    std::FILE* m_file;
    std::unique_ptr<BYTE[]> m_buffer;
    const BYTE* m_base;  // the start of the bytes now buffered (the file's, in memory)
    const BYTE* m_next;
    const BYTE* m_limit;
    std::uint64_t m_passed = 0;  // consumed before the bytes now buffered
    bool m_atEnd = false;
    bool m_sourceDone = false;  // the file has delivered its last byte or failed
    bool m_inMemory = false;
    const CArrivingBytes* m_arriving = nullptr;
};
