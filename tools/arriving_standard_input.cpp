#include "tools/arriving_standard_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "platform/os/huge_page_memory.h"
#include "platform/os/reserved_memory.h"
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

}  // namespace

CArrivingStandardInput::~CArrivingStandardInput()
{
    Finish();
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
    bool reserved = false;
    while (!reserved && wanted >= least) {
        reserved = m_reserved.Reserve(wanted);
        if (!reserved) {
            wanted /= 2;
        }
    }
    if (!reserved) {
        return false;
    }
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so the writer and this reader would
    // take turns every 64 KiB; a larger pipe lets each read take more at
    // once. Where the system refuses, the pipe stays as it was.
    fcntl(fileno(in), F_SETPIPE_SZ, 1 << 20);
#endif
    m_in = in;
    m_heldBefore = FileSizedBytesInUse();
    m_arriving = std::make_unique<CArrivingBytes>(m_reserved.Data());
    try {
        m_reader = std::thread([this] { ReadToEnd(); });
    } catch (const std::system_error&) {
        m_reserved.Release();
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
    if (!m_outgrown && capacity <= m_reserved.Size()) {
        if (!m_reserved.Commit(capacity)) {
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
        if (!m_outgrown) {
            m_reserved.FaultInAhead(m_size + step);
        }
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
    if (m_reserved.Data() == nullptr) {
        return;
    }
    // Into a block of the size that reading it whole first would hold, as
    // that held it, where the system has one.
    if (m_moved == nullptr) {
        auto* block = static_cast<unsigned char*>(AllocateZeroedMemory(m_capacity));
        if (block == nullptr) {
            return;
        }
        std::memcpy(block, m_reserved.Data(), m_size);
        m_moved = block;
    }
    m_reserved.Release();
}
