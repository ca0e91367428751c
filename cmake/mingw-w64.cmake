# What both Windows toolchain files share: Debian's mingw-w64 cross compilers for the triplet
# LIGHTBLEND_MINGW_TRIPLET, and Wine to run what they build. The posix-thread variant is the one
# whose libstdc++ has std::thread, which GoogleTest needs; the DLL itself uses no run-time at all.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${LIGHTBLEND_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LIGHTBLEND_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LIGHTBLEND_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the mingw root only, never from the build machine.
# A host developer's own cross build has the same limit: see the README for how it finds an
# unpacked lightblend package.
set(CMAKE_FIND_ROOT_PATH /usr/${LIGHTBLEND_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine, quietly and without offering to install Mono or
# Gecko into a fresh prefix. WINE_PREFIX, when set, names the prefix to run them in.
find_program(LIGHTBLEND_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
if(LIGHTBLEND_WINE_PREFIX)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR WINEPREFIX=${LIGHTBLEND_WINE_PREFIX})
endif()
list(APPEND CMAKE_CROSSCOMPILING_EMULATOR ${LIGHTBLEND_WINE})
