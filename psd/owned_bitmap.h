// A bitmap handle with one owner: deleted when its owner goes, handed on by
// moving. The loader hands its drawn picture out as one (TakePicture), so
// that a caller cannot leak it on an early return or an exception.
#pragma once

#include <utility>

#include "platform/win32_gdi.h"

class COwnedBitmap {
   public:
    COwnedBitmap() = default;
    explicit COwnedBitmap(HBITMAP bitmap) : m_bitmap(bitmap) {}
    ~COwnedBitmap() { Reset(); }
    COwnedBitmap(COwnedBitmap&& other) noexcept : m_bitmap(std::exchange(other.m_bitmap, nullptr)) {}
    COwnedBitmap& operator=(COwnedBitmap&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_bitmap = std::exchange(other.m_bitmap, nullptr);
        }
        return *this;
    }
    COwnedBitmap(const COwnedBitmap&) = delete;
    COwnedBitmap& operator=(const COwnedBitmap&) = delete;

    HBITMAP Get() const { return m_bitmap; }
    explicit operator bool() const { return m_bitmap != nullptr; }

    // Deletes the bitmap now rather than when the owner goes.
    void Reset()
    {
        if (m_bitmap != nullptr) {
            DeleteObject(m_bitmap);
            m_bitmap = nullptr;
        }
    }

   private:
    HBITMAP m_bitmap = nullptr;
};
