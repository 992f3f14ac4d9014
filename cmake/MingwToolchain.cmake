# What the 32- and 64-bit Windows toolchains share: Debian's mingw-w64
# compilers of the posix threads flavour, named by ORVANE_MINGW_PREFIX, their
# own headers and libraries only, the runtime linked in, and ctest running the
# .exe files under Wine (wine-run ORVANE_WINE_RUN_OPTIONS PREFIX PROGRAM).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ORVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything the runtime needs is linked in, so that programs and DLLs
# depend on nothing but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Through a small wrapper around Wine that keeps it quiet and gives every
# build tree its own Wine prefix, made once and reused.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${ORVANE_WINE_RUN_OPTIONS}
    ${CMAKE_BINARY_DIR}/wine-prefix)

# zlib from libz-mingw-w64-dev: its static library, not the import library
# of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
