// Every allocation whose size a file decides goes through here. A request
// that is negative, overflows 64 bits or would take the loader past its memory
// budget throws std::bad_alloc, which the load stages turn into their status
// code; a hostile file therefore can never make the loader exhaust memory.
//
// The budget is the environment variable ORVANE_MAX_MEMORY_MB when it holds a
// positive number of mebibytes, otherwise half the machine's physical memory
// (at most 1 GiB in a 32-bit process), unless the process sets its own with
// SetFileSizedBudgetBytes. It bounds all such buffers alive at once.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/win32_gdi.h"

// The product of the factors, or -1 (a size no allocation accepts) when it
// does not fit in 64 bits.
std::int64_t SizeProduct(std::initializer_list<std::int64_t> factors);

BYTE* AllocateFileSized(std::int64_t size);

// Whether `size` more bytes would still fit in the budget now. For memory the
// file decides that is not ours to allocate (the target bitmap's pixels).
bool FileSizedBudgetAllows(std::int64_t size);
void ReleaseFileSized(BYTE* buffer);  // null is allowed

// Counts `size` bytes against the budget without allocating them, throwing
// std::bad_alloc exactly where AllocateFileSized would for the budget; for a
// decoder that does without a buffer but must refuse the files that the
// buffer would have been refused for. ReleaseFileSizedCharge gives them back.
void ChargeFileSized(std::int64_t size);
void ReleaseFileSizedCharge(std::int64_t size);

// Counts `size` bytes against the budget without testing it, for a caller
// that has made its own test against what was held before it began (bytes
// read while a load runs beside them, tested as if read before the load).
void ChargeFileSizedOutright(std::int64_t size);

// A watch over the budget for a stretch of work whose requests must be
// answered afterwards as if more had been held all along: how many requests
// (charges, allocations and FileSizedBudgetAllows) were refused since the
// watch began, and the most that was in use once a request was granted,
// counting the request (outright charges are not requests). Any thread's
// requests count; one watch at a time.
void StartFileSizedWatch();
std::uint64_t FileSizedRefusals();
std::uint64_t FileSizedPeakSinceWatch();

std::uint64_t FileSizedBudgetBytes();
// Sets the process's budget, replacing the default and ORVANE_MAX_MEMORY_MB;
// 0 returns to the default. For a host process that must keep the loader
// smaller than the default allows (a shell extension, say); takes effect for
// the allocations that follow, and buffers alive keep their charge.
void SetFileSizedBudgetBytes(std::uint64_t bytes);
std::uint64_t FileSizedBytesInUse();

// A stage's own buffer, released when the stage leaves by any path.
class CFileSizedBuffer {
   public:
    explicit CFileSizedBuffer(std::int64_t size)
        : m_data(AllocateFileSized(size)), m_size(static_cast<std::uint64_t>(size))
    {
    }
    ~CFileSizedBuffer() { ReleaseFileSized(m_data); }
    CFileSizedBuffer(const CFileSizedBuffer&) = delete;
    CFileSizedBuffer& operator=(const CFileSizedBuffer&) = delete;

    BYTE* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }
    void Release()
    {
        ReleaseFileSized(m_data);
        m_data = nullptr;
        m_size = 0;
    }

   private:
    BYTE* m_data;
    std::uint64_t m_size;
};

// A charge against the budget for a buffer that is not allocated, given back
// when the stage leaves by any path.
class CFileSizedCharge {
   public:
    explicit CFileSizedCharge(std::int64_t size) : m_size(size) { ChargeFileSized(size); }
    ~CFileSizedCharge() { Release(); }
    CFileSizedCharge(const CFileSizedCharge&) = delete;
    CFileSizedCharge& operator=(const CFileSizedCharge&) = delete;

    void Release()
    {
        ReleaseFileSizedCharge(m_size);
        m_size = 0;
    }

   private:
    std::int64_t m_size;
};
