# Cross-build for 64-bit Windows with Debian's mingw-w64. A 64-bit program needs a 64-bit Wine
# prefix, and the user's default one may be 32-bit only, so these run in a prefix of their own
# (scripts/setup creates it; Wine would otherwise create a 64-bit one on first use).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(LIGHTBLEND_MINGW_TRIPLET x86_64-w64-mingw32)
set(LIGHTBLEND_WINE_PREFIX "$ENV{HOME}/.wine64" CACHE PATH "The 64-bit Wine prefix for tests")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
