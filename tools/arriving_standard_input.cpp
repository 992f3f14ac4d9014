#include "tools/arriving_standard_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#endif

#include "platform/os/huge_page_memory.h"
#include "psd/file_sized_memory.h"
#include "psd/psd_image_loader.h"

namespace {

constexpr std::size_t kFirstBlock = std::size_t{1} << 20;
// How much one read takes before the load is told: on Linux a pipe gives at
// most its own size (1 MiB, set below) a read.
constexpr std::size_t kStep = std::size_t{1} << 20;
// Less address space than this is not worth reserving: the input would soon
// outgrow it. A 32-bit process reserves at most the most (its 2 GiB of
// address space are the load's too), and loads an input that outgrows it
// again once the input is in.
constexpr std::size_t kLeastReserved = std::size_t{64} << 20;
constexpr std::uint64_t kMostReservedIn32Bits = std::uint64_t{256} << 20;
constexpr bool kNarrowAddressSpace = sizeof(void*) < 8;

bool IsPipe(std::FILE* in)
{
#ifdef _WIN32
    const intptr_t handle = _get_osfhandle(_fileno(in));
    return handle != -1 && GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_PIPE;
#else
    struct stat status {};
    return fstat(fileno(in), &status) == 0 && S_ISFIFO(status.st_mode);
#endif
}

#ifndef _WIN32
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A huge page whose fault takes longer than this (the kernel compacting
// memory for it) ends the huge pages for the rest of the input: each later
// one would be as slow, where a 2 MiB fault from memory ready costs about
// 0.1 ms (see platform/os/huge_page_memory.cpp, which does the same).
constexpr std::int64_t kSlowHugeFaultNanoseconds = 1000000;

std::int64_t ThreadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
#endif

// Address space for `bytes`, reserved (on Linux aligned to huge pages and
// advised as such).
unsigned char* Reserve(std::size_t bytes)
{
#ifdef _WIN32
    return static_cast<unsigned char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS));
#else
    // Readable and writable from the start, its pages given as they are
    // first written: changing a mapping's protection as it fills would stop
    // the threads decoding beside the reading at every step.
    const std::size_t mapped = bytes + kHugePage;
    void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (aligned > start) {
        munmap(mapping, aligned - start);
    }
    if (start + mapped > aligned + bytes) {
        munmap(reinterpret_cast<void*>(aligned + bytes), start + mapped - (aligned + bytes));
    }
    auto* block = reinterpret_cast<unsigned char*>(aligned);
    madvise(block, bytes, MADV_HUGEPAGE);
    return block;
#endif
}

void Unreserve(unsigned char* block, std::size_t bytes)
{
#ifdef _WIN32
    (void)bytes;
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, bytes);
#endif
}

// Makes the first `bytes` of a reserved block (of which `committed` are
// already) ready to be written: on Windows committed, on Linux as they are.
bool Commit(unsigned char* block, std::size_t committed, std::size_t bytes)
{
#ifdef _WIN32
    (void)committed;
    return VirtualAlloc(block, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
    (void)block;
    (void)committed;
    (void)bytes;
    return true;
#endif
}

}  // namespace

CArrivingStandardInput::~CArrivingStandardInput()
{
    Finish();
    if (m_reserved != nullptr) {
        Unreserve(m_reserved, m_reservedBytes);
    }
    ReleaseZeroedMemory(m_moved, m_capacity);
    ReleaseFileSizedCharge(static_cast<std::int64_t>(m_capacity));
}

bool CArrivingStandardInput::Start(std::FILE* in)
{
#ifdef _WIN32
    _setmode(_fileno(in), _O_BINARY);
#endif
    if (!IsPipe(in)) {
        return false;
    }
    // As much as the budget could let the input take, or failing that (a
    // 32-bit address space) as much as can be had.
    const std::uint64_t budget = FileSizedBudgetBytes();
    constexpr std::uint64_t kUnit = std::uint64_t{2} << 20;
    std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>((budget + kUnit - 1) / kUnit * kUnit,
                                (kNarrowAddressSpace ? kMostReservedIn32Bits : std::uint64_t{1} << 46)));
    // (A budget smaller than that is reserved whole: no input can pass it.)
    const std::size_t least = std::min(kLeastReserved, wanted);
    while (m_reserved == nullptr && wanted >= least) {
        m_reserved = Reserve(wanted);
        if (m_reserved == nullptr) {
            wanted /= 2;
        }
    }
    if (m_reserved == nullptr) {
        return false;
    }
    m_reservedBytes = wanted;
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so the writer and this reader would
    // take turns every 64 KiB; a larger pipe lets each read take more at
    // once. Where the system refuses, the pipe stays as it was.
    fcntl(fileno(in), F_SETPIPE_SZ, 1 << 20);
#endif
    m_in = in;
    m_heldBefore = FileSizedBytesInUse();
    m_arriving = std::make_unique<CArrivingBytes>(m_reserved);
    try {
        m_reader = std::thread([this] { ReadToEnd(); });
    } catch (const std::system_error&) {
        Unreserve(m_reserved, m_reservedBytes);
        m_reserved = nullptr;
        m_arriving.reset();
        return false;
    }
    return true;
}

bool CArrivingStandardInput::Grow(std::size_t capacity)
{
    // The budget as reading the whole input first meets it, with nothing but
    // what was held before beside it: on Linux that block grows where it
    // lies, elsewhere the larger one is had before the smaller one goes.
    const std::uint64_t budget = FileSizedBudgetBytes();
#ifdef __linux__
    const std::uint64_t needed = std::uint64_t{capacity};
#else
    const std::uint64_t needed = std::uint64_t{capacity} + m_capacity;
#endif
    if (needed > budget || m_heldBefore > budget - needed) {
        return false;
    }
    if (!m_outgrown && capacity <= m_reservedBytes) {
        if (!Commit(m_reserved, m_capacity, capacity)) {
            return false;
        }
    } else {
        // Past the block reserved the bytes move, and the load running over
        // them ends short; the whole input is loaded again once it is in.
        auto* larger = static_cast<unsigned char*>(AllocateZeroedMemory(capacity));
        if (larger == nullptr) {
            return false;
        }
        std::memcpy(larger, Data(), m_size);
        ReleaseZeroedMemory(m_moved, m_capacity);
        m_moved = larger;
        if (!m_outgrown) {
            m_outgrown = true;
            m_arriving->End(true);
        }
    }
    ChargeFileSizedOutright(static_cast<std::int64_t>(capacity - m_capacity));
    m_capacity = capacity;
    return true;
}

void CArrivingStandardInput::ReadToEnd()
{
    for (;;) {
        if (m_size == m_capacity) {
            const std::size_t wanted = m_capacity == 0 ? kFirstBlock : std::max(m_capacity * 2, kFirstBlock);
            if (wanted <= m_capacity || !Grow(wanted)) {
                m_failure = "standard input does not fit in the loader's memory budget (" +
                            std::to_string(FileSizedBudgetBytes() >> 20) + " MiB)";
                break;
            }
        }
        const std::size_t step = std::min(kStep, m_capacity - m_size);
        FaultInAhead(m_size + step);
        const std::size_t read = std::fread(Data() + m_size, 1, step, m_in);
        m_size += read;
        if (!m_outgrown) {
            m_arriving->Arrived(m_size);
        }
        if (read < step) {
            if (std::ferror(m_in)) {
                m_failure = std::strerror(errno);
                break;
            }
            if (std::feof(m_in)) {
                break;
            }
        }
    }
    if (!m_outgrown) {
        m_arriving->End(!m_failure.empty());
    }
}

void CArrivingStandardInput::FaultInAhead(std::size_t end)
{
#ifdef _WIN32
    (void)end;
#else
    // Each huge page is faulted in by a write of its own, timed, before the
    // read fills it: inside the read a slow fault could not be told.
    if (m_outgrown || !m_hugePages) {
        return;
    }
    for (; m_faulted < end; m_faulted += kHugePage) {
        const std::int64_t start = ThreadNanoseconds();
        *static_cast<volatile unsigned char*>(m_reserved + m_faulted) = 0;
        if (ThreadNanoseconds() - start > kSlowHugeFaultNanoseconds) {
            m_hugePages = false;
            const std::size_t next = m_faulted + kHugePage;
            if (next < m_reservedBytes) {
                madvise(m_reserved + next, m_reservedBytes - next, MADV_NOHUGEPAGE);
            }
            return;
        }
    }
#endif
}

void CArrivingStandardInput::Finish()
{
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

int CArrivingStandardInput::Load(CPsdImageLoader& loader)
{
    StartFileSizedWatch();
    int status = loader.LoadArriving(*m_arriving);
    Finish();
    if (!m_failure.empty()) {
        return status;
    }
    // The whole input's charge held from the start, as reading it first
    // holds it, would have granted every request the load made (every one
    // was granted with part of it held, and the most in use then leaves room
    // for all of it), or the load runs again on the whole input as that would.
    const std::uint64_t budget = FileSizedBudgetBytes();
    const std::uint64_t peak = FileSizedPeakSinceWatch();
    const bool sameAnswers = FileSizedRefusals() == 0 && peak <= budget && m_capacity <= budget - peak;
    // In 32 bits the block reserved takes address space that the load may
    // have run short of: a load that failed, or could not compose the layers
    // for memory, runs again without it.
    const bool shortOfAddresses =
        kNarrowAddressSpace && (status != PSD_OK || loader.LayerProblemFound() == LayerProblem::kMemory);
    if (m_outgrown || !sameAnswers || shortOfAddresses) {
        MoveOutOfReservation();
        status = loader.LoadMemory(Data(), m_size);
    }
    return status;
}

void CArrivingStandardInput::MoveOutOfReservation()
{
    if (m_reserved == nullptr) {
        return;
    }
    // Into a block of the size that reading it whole first would hold, as
    // that held it, where the system has one.
    if (m_moved == nullptr) {
        auto* block = static_cast<unsigned char*>(AllocateZeroedMemory(m_capacity));
        if (block == nullptr) {
            return;
        }
        std::memcpy(block, m_reserved, m_size);
        m_moved = block;
    }
    Unreserve(m_reserved, m_reservedBytes);
    m_reserved = nullptr;
}
