# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; what it builds runs here
# under qemu-aarch64 (qemu-user), started explicitly: binfmt_misc is a kernel-wide setting no test
# may count on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross toolchain's own root, and the arm64 libraries Debian installs beside the build
# machine's (zlib1g-dev:arm64) in the multiarch directories; never the build machine's libraries.
set(LIGHTBLEND_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${LIGHTBLEND_AARCH64_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under qemu with the cross root as their file system's /, and with the cross
# libraries first on the loader's path: where arm64 libraries are installed beside the cross ones
# (multiarch), the loader would otherwise mix the two C libraries, and threads spin.
find_program(LIGHTBLEND_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LIGHTBLEND_QEMU_AARCH64} -L ${LIGHTBLEND_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${LIGHTBLEND_AARCH64_SYSROOT}/lib)
