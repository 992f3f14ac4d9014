/*
 * Keeps an owned block's address and size in step: moves and releases leave null and 0 behind, so
 * no block is given back twice.
 */
#include "psd/zeroed_bytes.h"

#include <utility>

#include "platform/os/huge_page_memory.h"

CZeroedBytes::~CZeroedBytes()
{
    Release();
}

CZeroedBytes::CZeroedBytes(CZeroedBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

CZeroedBytes& CZeroedBytes::operator=(CZeroedBytes&& other) noexcept
{
    // Moving onto itself would otherwise release the very block being kept.
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool CZeroedBytes::Allocate(std::size_t bytes)
{
    // The old bytes are gone even if the new request fails, which leaves size 0.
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

void CZeroedBytes::Release()
{
    // Needs the size as allocated, so the fields are cleared only afterwards.
    ReleaseZeroedMemory(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}
