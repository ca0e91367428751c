# What `cmake --install` puts under the prefix for host developers: the header, the plug-in
# library and a CMake package, so that find_package(lightblend) gives the imported target
# lightblend::lightblend. The Windows install adds the .def and a stdcall import library.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(lightblend INTERFACE
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The linker's import library offers only the plain names, which a stdcall client would bind
  # by luck (stdcall fix-up) or not at all; this one has the decorated symbols.
  add_custom_command(TARGET lightblend POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at
      --input-def ${PROJECT_SOURCE_DIR}/exports/lightblend-x86-stdcall.def
      --output-lib $<TARGET_LINKER_FILE:lightblend>
    VERBATIM)
endif()
if(WIN32)
  install(FILES exports/lightblend.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/lightblend)
install(TARGETS lightblend EXPORT lightblendTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
