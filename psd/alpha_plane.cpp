#include "psd/alpha_plane.h"

#include <algorithm>
#include <utility>

#include "platform/os/huge_page_memory.h"
#include "psd/decode/composite_planes.h"

CAlphaPlane::~CAlphaPlane()
{
    Release();
}

CAlphaPlane::CAlphaPlane(CAlphaPlane&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

CAlphaPlane& CAlphaPlane::operator=(CAlphaPlane&& other) noexcept
{
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool CAlphaPlane::Allocate(std::size_t bytes)
{
    Release();
    if (bytes == 0) {
        return true;
    }
    m_data = static_cast<std::uint8_t*>(AllocateZeroedMemory(bytes));
    if (m_data == nullptr) {
        return false;
    }
    m_size = bytes;
    return true;
}

void CAlphaPlane::Release()
{
    ReleaseZeroedMemory(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

bool AnyBelowFull(const CAlphaPlane& plane, std::size_t width, int threads)
{
    if (plane.empty() || width == 0) {
        return false;
    }
    const std::uint64_t rows = plane.size() / width;
    const std::uint8_t* bytes = plane.data();
    // Each part stops at its first byte below 255.
    const bool allFull =
        ForRowParts(std::max(threads, 1), rows, [&](std::uint64_t first, std::uint64_t last) {
            const std::uint8_t* from = bytes + static_cast<std::size_t>(first) * width;
            const std::uint8_t* to = bytes + static_cast<std::size_t>(last) * width;
            return std::all_of(from, to, [](std::uint8_t a) { return a == 255; });
        });
    const std::uint8_t* tail = bytes + static_cast<std::size_t>(rows) * width;
    const std::uint8_t* end = plane.end();
    return !allFull || !std::all_of(tail, end, [](std::uint8_t a) { return a == 255; });
}
