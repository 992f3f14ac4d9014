# Cross-building for 64-bit Windows with Debian's mingw-w64: the thumbnail
# provider that 64-bit Explorer loads, and whatever else builds for it. ctest
# runs the resulting .exe files under Wine in a 64-bit prefix, which runs
# 32-bit programs too.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(ORVANE_WINE_RUN_OPTIONS --win64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
