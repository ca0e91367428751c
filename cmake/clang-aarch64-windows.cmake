# Cross-build for Windows on ARM (ARM64) with Debian's clang 14 and lld, in the mingw-w64 flavour
# of the target, whose conventions (a .def file, -nostdlib) the DLL's build already speaks.
#
# Debian has no ARM64 build of a C or C++ run-time for Windows, so this build makes the plug-in
# alone, which needs none (LIGHTBLEND_PLUGIN_ONLY): no tool, no test program. Its code takes the
# C++ headers of Debian's x86-64 mingw-w64 compiler (templates and the compiler's built-ins, no
# code of that run-time) and the Windows headers of mingw-w64, which cover ARM64; never the
# build machine's own /usr/include, which clang would otherwise search. The DLL is tested by the
# linux-aarch64 preset, whose PE loader runs it under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(LIGHTBLEND_PLUGIN_ONLY ON)

set(triple aarch64-w64-windows-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_RC_COMPILER llvm-windres-14)
set(CMAKE_RC_FLAGS "--target=aarch64-w64-mingw32 -I /usr/share/mingw-w64/include")
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_NM llvm-nm)
set(CMAKE_OBJCOPY llvm-objcopy)
set(CMAKE_OBJDUMP llvm-objdump)
set(CMAKE_READOBJ llvm-readobj)
# A test link would need the run-time this build does without.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(libstdcxx /usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++)
set(headers "-nostdinc++ -nostdlibinc -isystem ${libstdcxx} -isystem ${libstdcxx}/x86_64-w64-mingw32 -isystem /usr/share/mingw-w64/include")
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -isystem /usr/share/mingw-w64/include")
set(CMAKE_CXX_FLAGS_INIT "${headers}")
# The header options are for compiling; a link takes them too, and says so.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wno-unused-command-line-argument")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -fuse-ld=lld")
# No import libraries: the DLL imports nothing, and Debian has none for ARM64.
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")

set(CMAKE_FIND_ROOT_PATH /usr/share/mingw-w64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
