# Cross-building the 32-bit Windows program and its tests with Debian's
# mingw-w64; ctest runs the resulting .exe files under Wine in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORVANE_MINGW_PREFIX i686-w64-mingw32)
set(ORVANE_WINE_RUN_OPTIONS)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
