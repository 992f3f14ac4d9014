// A read-only stream over bytes in memory whose reads fail with
// STG_E_READFAULT once they reach a given offset, as a file on a failing
// disk or a dropped network share does.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Serves a fixed byte vector through IStream and makes the part from a chosen offset unreadable,
// so that a consumer's error path can be run. Read and Seek share m_position, but only Read
// compares it with m_failAt, so Seek and Stat still work beyond the fault. Writing and resizing
// are refused. The object counts its own references and starts with one for its creator; with the
// destructor private, it must be made with new and ended with Release.
class CFailingStream final : public IStream {
   public:
    CFailingStream(std::vector<std::uint8_t> bytes, std::size_t failAt)
        : m_bytes(std::move(bytes)), m_failAt(failAt)
    {
    }
    CFailingStream(const CFailingStream&) = delete;
    CFailingStream& operator=(const CFailingStream&) = delete;

    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
            IsEqualIID(riid, IID_ISequentialStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override
    {
        return static_cast<ULONG>(InterlockedIncrement(&m_references));
    }
    IFACEMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because the member is gone once delete this has run.
        const LONG references = InterlockedDecrement(&m_references);
        if (references == 0) {
            delete this;
        }
        return static_cast<ULONG>(references);
    }

    IFACEMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override
    {
        const std::size_t end = std::min(m_bytes.size(), m_position + std::size_t{count});
        // With 100 bytes, m_failAt 30 and m_position 20, a read of 50 has end 70 and good 30: ten
        // bytes are delivered, then the fault is returned. The inner max keeps good from falling
        // below a position already past m_failAt, where nothing is delivered.
        const std::size_t good = std::min(end, std::max(m_failAt, m_position));
        const auto delivered = static_cast<ULONG>(good - m_position);
        std::memcpy(buffer, m_bytes.data() + m_position, delivered);
        m_position = good;
        if (read != nullptr) {
            *read = delivered;
        }
        // A read that stops exactly at m_failAt succeeds; only one that wanted more existing bytes
        // fails. Running out of data gives S_FALSE instead, so m_failAt equal to the size never
        // faults.
        if (good < end) {
            return STG_E_READFAULT;
        }
        return delivered == count ? S_OK : S_FALSE;
    }
    IFACEMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    IFACEMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        const std::int64_t base = origin == STREAM_SEEK_SET   ? 0
                                  : origin == STREAM_SEEK_CUR ? static_cast<std::int64_t>(m_position)
                                                              : static_cast<std::int64_t>(m_bytes.size());
        const std::int64_t target = base + move.QuadPart;
        // Checked before m_position changes, so a refused seek leaves the position as it was.
        if (origin > STREAM_SEEK_END || target < 0) {
            return STG_E_INVALIDFUNCTION;
        }
        m_position = static_cast<std::size_t>(target);
        if (position != nullptr) {
            position->QuadPart = static_cast<ULONGLONG>(target);
        }
        return S_OK;
    }
    IFACEMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    IFACEMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    IFACEMETHODIMP Commit(DWORD) override { return S_OK; }
    IFACEMETHODIMP Revert() override { return E_NOTIMPL; }
    IFACEMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    IFACEMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    IFACEMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }
    IFACEMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

   private:
    ~CFailingStream() = default;

    volatile LONG m_references = 1;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_failAt;
    std::size_t m_position = 0;
};
