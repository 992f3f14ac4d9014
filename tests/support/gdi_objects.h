// Leak checks count the process's live GDI objects with GetGuiResources. Wine
// answers that call with 0 whatever is alive, so a test that counts skips
// itself where the count does not move when an object is made.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32_gdi.h"

namespace psdtest {

inline bool SystemCountsGdiObjects()
{
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    HDC probe = CreateCompatibleDC(nullptr);
    const DWORD during = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    DeleteDC(probe);
    return during > before;
}

}  // namespace psdtest

// At the top of a test that counts GDI objects.
#define ORVANE_REQUIRE_GDI_OBJECT_COUNT()   \
    if (!psdtest::SystemCountsGdiObjects()) \
    GTEST_SKIP() << "this system does not count GDI objects (GetGuiResources answers 0)"
