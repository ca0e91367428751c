# What `cmake --install` puts under the prefix for host developers, and the release archives
# CPack makes of it (./scripts/package): the header, the plug-in library stripped of its debug
# information, a CMake package, so that find_package(lightblend) gives the imported targets
# lightblend::lightblend and lightblend::headers, and the licence. The Windows install adds the
# .def, the import library and a short README; the native one a pkg-config file.
#
# Each file belongs to one of two components, which the native build packages as Debian packages
# a library: `runtime` (liblightblend0: the shared library by its soname, what a program needs to
# run) and `development` (liblightblend-dev: the header, the CMake and pkg-config files and the
# liblightblend.so link that a linker looks for).

# Debian's layout: libraries in the multiarch directory. Only a default; a cache entry set by the
# user wins.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
      "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(LIGHTBLEND_RUNTIME_PACKAGE liblightblend${PROJECT_VERSION_MAJOR})
set(LIGHTBLEND_DEVELOPMENT_PACKAGE liblightblend-dev)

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

# Installs one of the project's shared libraries into the CMake package's targets: the library
# (and on Linux its soname link) for running programs, the link or import library a linker takes
# for building them. The library in the build keeps its debug information, and a copy of it goes
# beside it for crash analysis; the installed library is stripped and names that copy in its
# debug link. Each library's header is installed beside this call, in the development component.
function(lightblend_install_library target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
            $<TARGET_FILE:${target}>.debug
    VERBATIM)
  install(TARGETS ${target} EXPORT lightblendTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
      NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(WIN32)
    set(installed ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>)
    set(unneeded "")
  else()
    set(installed ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>)
    # The compilers' identification, as Debian strips it.
    set(unneeded --remove-section=.comment)
  endif()
  install(CODE "
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded ${unneeded}
      \"--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\" COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT runtime)
endfunction()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/lightblend)
lightblend_install_library(lightblend)
install(TARGETS lightblend_headers EXPORT lightblendTargets)
install(FILES ${PROJECT_BINARY_DIR}/include/lightblend.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(EXPORT lightblendTargets NAMESPACE lightblend:: DESTINATION ${package_dir}
        COMPONENT development)

configure_package_config_file(cmake/lightblendConfig.cmake.in lightblendConfig.cmake
  INSTALL_DESTINATION ${package_dir})
# The version check also rejects a consumer whose pointer size differs: a 64-bit build cannot
# use the 32-bit DLL.
write_basic_package_version_file(lightblendConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/lightblendConfig.cmake
  ${PROJECT_BINARY_DIR}/lightblendConfigVersion.cmake
  DESTINATION ${package_dir} COMPONENT development)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(LIGHTBLEND_WINDOWS_ARCH x86)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64")
    set(LIGHTBLEND_WINDOWS_ARCH arm64)
  else()
    set(LIGHTBLEND_WINDOWS_ARCH x64)
  endif()
  install(FILES exports/lightblend.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  configure_file(cmake/package-README.txt.in README.txt @ONLY)
  install(FILES LICENSE ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT runtime)
else()
  # Relative to its own directory, so that the file is right in any prefix.
  file(RELATIVE_PATH pkgconfig_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  configure_file(cmake/lightblend.pc.in lightblend.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/lightblend.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
  # The licence as each package's copyright, where Debian keeps it, and lintian's overrides for
  # what the run-time package does on purpose.
  foreach(component runtime development)
    string(TOUPPER ${component} upper)
    install(FILES LICENSE
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${LIGHTBLEND_${upper}_PACKAGE}
            RENAME copyright COMPONENT ${component})
  endforeach()
  configure_file(cmake/lintian-overrides.in lintian-overrides @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME ${LIGHTBLEND_RUNTIME_PACKAGE} COMPONENT runtime)
endif()

# The release archives: a zip per Windows build, two Debian packages of the native one.
set(CPACK_PACKAGE_NAME lightblend)
set(CPACK_PACKAGE_VENDOR "the lightblend authors")
set(LIGHTBLEND_PACKAGE_CONTACT "the lightblend authors" CACHE STRING
    "The packages' maintainer, as Debian writes one: Name <address>")
set(CPACK_PACKAGE_CONTACT "${LIGHTBLEND_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME lightblend-${PROJECT_VERSION}-windows-${LIGHTBLEND_WINDOWS_ARCH})
else()
  include(cmake/DebianPackages.cmake)
endif()
include(CPack)
