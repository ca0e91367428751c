# Cross-build for 32-bit Windows with Debian's mingw-w64; its programs run in the user's Wine
# prefix.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(LIGHTBLEND_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
