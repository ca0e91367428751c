# The native build as two Debian packages, split as Debian splits a library (Packaging.cmake
# puts each installed file in one of the two components):
#   liblightblend0     (runtime)      the shared library by its soname, for running programs
#   liblightblend-dev  (development)  the header, the CMake and pkg-config files and the .so link,
#                                     for building them; it depends on liblightblend0 of its version
# dpkg-shlibdeps reads what each package's programs and libraries need into its Depends, and
# liblightblend0's shlibs file tells a program's package built against it what to depend on.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A program built against this version runs with any later one of the same soname.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${LIGHTBLEND_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${LIGHTBLEND_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

# The architecture the library is built for, from its multiarch triplet (x86_64-linux-gnu is
# amd64, aarch64-linux-gnu arm64): CPack's default is the building machine's, wrong for a cross
# build.
if(CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(
    COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -q DEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()

# The synopsis is the project's description for both; the first paragraph is theirs too.
set(about "Vivid Light, Linear Light and Pin Light blend modes for 8-bit grey and colour
pixel runs, from the lightblend plug-in: a catalogue of the modes, a masked
in-place blend and an alpha-aware merge, which give the same bytes on every
processor and build.

")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${about}This package holds the shared library, liblightblend.so.${PROJECT_VERSION_MAJOR}.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${about}This package holds what building a program against the library takes: the
header lightblend.h, the CMake package (find_package(lightblend)), the
pkg-config file (lightblend) and the liblightblend.so link.")

set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFinish.cmake)
