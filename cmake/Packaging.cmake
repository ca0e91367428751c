# What `cmake --install` puts under the prefix for host developers, and the release archives
# CPack makes of it (./scripts/package): the header, the plug-in library stripped of its debug
# information, a CMake package, so that find_package(lightblend) gives the imported targets
# lightblend::lightblend and lightblend::headers, and the licence. The Windows install adds the .def, the import library
# and a short README; the native one a pkg-config file.

# Debian's layout: libraries in the multiarch directory, and the licence where Debian keeps a
# package's copyright. Only defaults; a cache entry set by the user wins.
if(NOT WIN32)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
        "Object code libraries (lib)")
  endif()
  set(CMAKE_INSTALL_DOCDIR share/doc/liblightblend-dev CACHE PATH "Documentation (DATAROOTDIR/doc)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header alone, lightblend::headers, for a host that binds the plug-in at run time and so
# links nothing; the library's target carries it too.
add_library(lightblend_headers INTERFACE)
add_library(lightblend::headers ALIAS lightblend_headers)
set_target_properties(lightblend_headers PROPERTIES EXPORT_NAME headers)
target_include_directories(lightblend_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(lightblend INTERFACE lightblend_headers)

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The linker's import library offers only the plain names, which a stdcall client would bind
  # by luck (stdcall fix-up) or not at all; this one has the decorated symbols.
  add_custom_command(TARGET lightblend POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at
      --input-def ${PROJECT_SOURCE_DIR}/exports/lightblend-x86-stdcall.def
      --output-lib $<TARGET_LINKER_FILE:lightblend>
    VERBATIM)
endif()

# The library in the build keeps its debug information, and a copy of it goes beside it for
# crash analysis; the installed library is stripped and names that copy in its debug link.
add_custom_command(TARGET lightblend POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:lightblend>
          $<TARGET_FILE:lightblend>.debug
  VERBATIM)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/lightblend)
install(TARGETS lightblend lightblend_headers EXPORT lightblendTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  set(installed_library ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:lightblend>)
else()
  set(installed_library ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:lightblend>)
endif()
install(CODE "
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded
    \"--add-gnu-debuglink=$<TARGET_FILE:lightblend>.debug\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_library}\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${PROJECT_BINARY_DIR}/include/lightblend.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT lightblendTargets NAMESPACE lightblend:: DESTINATION ${package_dir})

configure_package_config_file(cmake/lightblendConfig.cmake.in lightblendConfig.cmake
  INSTALL_DESTINATION ${package_dir})
# The version check also rejects a consumer whose pointer size differs: a 64-bit build cannot
# use the 32-bit DLL.
write_basic_package_version_file(lightblendConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/lightblendConfig.cmake
  ${PROJECT_BINARY_DIR}/lightblendConfigVersion.cmake
  DESTINATION ${package_dir})

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(LIGHTBLEND_WINDOWS_ARCH x86)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64")
    set(LIGHTBLEND_WINDOWS_ARCH arm64)
  else()
    set(LIGHTBLEND_WINDOWS_ARCH x64)
  endif()
  install(FILES exports/lightblend.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  configure_file(cmake/package-README.txt.in README.txt @ONLY)
  install(FILES LICENSE ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
else()
  # Relative to its own directory, so that the file is right in any prefix.
  file(RELATIVE_PATH pkgconfig_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  configure_file(cmake/lightblend.pc.in lightblend.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/lightblend.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

# The release archives: a zip per Windows build, a Debian package of the native one.
set(CPACK_PACKAGE_NAME lightblend)
set(CPACK_PACKAGE_VENDOR "the lightblend authors")
set(CPACK_PACKAGE_CONTACT "the lightblend authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME lightblend-${PROJECT_VERSION}-windows-${LIGHTBLEND_WINDOWS_ARCH})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME liblightblend-dev)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's name of the processor, which CPack takes from the build machine: a cross build's
  # from its multiarch triplet.
  if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${PROJECT_DESCRIPTION} for 8-bit pixel runs
 The native build of the lightblend plug-in: the shared library with its five entry points
 (a catalogue of the modes, a masked in-place blend and an alpha-aware merge), the header, a
 CMake package and a pkg-config file.")
endif()
include(CPack)
