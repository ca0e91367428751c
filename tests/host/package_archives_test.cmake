# Unpacks each release archive in DIST_DIR into a scratch directory, checks what it holds, and
# builds and runs the README's host examples against the unpacked files alone, as a host
# developer would (under Wine for the two x86 Windows archives, under qemu-aarch64 for the arm64
# .deb). The Windows on ARM archive has no run-time to build a host with here: its DLL's tables
# are checked instead. ./scripts/package runs it.
#
# Inputs: SOURCE_DIR, DIST_DIR, WORK_DIR, GENERATOR.

include(${CMAKE_CURRENT_LIST_DIR}/package_client.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(examples ${WORK_DIR}/examples)
write_readme_examples(${SOURCE_DIR}/README.md ${examples})

function(the_one_file variable pattern)
  file(GLOB found ${DIST_DIR}/${pattern})
  list(LENGTH found matches)
  if(NOT matches EQUAL 1)
    message(FATAL_ERROR "want one ${pattern} in ${DIST_DIR}, found: ${found}")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

function(expect_files root)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${root}/${file})
      message(FATAL_ERROR "${root} lacks ${file}")
    endif()
  endforeach()
endfunction()

# The shipped library has no debug sections, and names the debug file the build kept.
function(expect_stripped objdump library debug_file)
  execute_process(COMMAND ${objdump} -h ${library} OUTPUT_VARIABLE sections
                  COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "${library} keeps its debug information")
  endif()
  execute_process(COMMAND ${objdump} -s -j .gnu_debuglink ${library} OUTPUT_VARIABLE link
                  COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(name ${debug_file} NAME)
  string(SUBSTRING "${name}" 0 12 start)
  if(NOT link MATCHES "${start}" OR NOT EXISTS ${debug_file})
    message(FATAL_ERROR "${library} does not name its debug file ${debug_file}:\n${link}")
  endif()
endfunction()

# The header in each archive states the version the archive's name gives.
function(expect_header_version header version)
  file(STRINGS ${header} lines REGEX "^#define LIGHTBLEND_VERSION_(MAJOR|MINOR|PATCH) ")
  string(REGEX REPLACE "#define LIGHTBLEND_VERSION_[A-Z]+ ([0-9]+)" "\\1" numbers "${lines}")
  list(JOIN numbers "." stated)
  if(NOT stated STREQUAL version)
    message(FATAL_ERROR "${header} states version ${stated}, the archive ${version}")
  endif()
endfunction()

foreach(target x86:i686 x64:x86_64)
  string(REPLACE ":" ";" target "${target}")
  list(GET target 0 arch)
  list(GET target 1 processor)
  the_one_file(archive lightblend-*-windows-${arch}.zip)
  get_filename_component(name ${archive} NAME_WLE)
  string(REGEX REPLACE "^lightblend-(.*)-windows-.*$" "\\1" version ${name})
  message(STATUS "${name}.zip")
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${WORK_DIR}/${arch})
  set(root ${WORK_DIR}/${arch}/${name})
  expect_files(${root} bin/lightblend.dll include/lightblend.h lib/lightblend.def
               lib/liblightblend.dll.a lib/cmake/lightblend/lightblendConfig.cmake LICENSE
               README.txt)
  set(build ${SOURCE_DIR}/build/windows-${arch})
  expect_stripped(${processor}-w64-mingw32-objdump ${root}/bin/lightblend.dll
                  ${build}/lightblend.dll.debug)
  expect_header_version(${root}/include/lightblend.h ${version})
  # The README's words for a cross build.
  build_and_run_clients(${examples} ${WORK_DIR}/${arch}/build ${GENERATOR}
                        -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-${processor}.cmake
                        -Dlightblend_DIR=${root}/lib/cmake/lightblend)
  # Stripping kept what the loader sees: the build's module tests pass against the shipped DLL.
  file(COPY ${build}/windows_dll_tests.exe DESTINATION ${root}/bin)
  file(READ ${WORK_DIR}/${arch}/build/emulator.txt emulator)
  string(REPLACE "|" ";" emulator "${emulator}")
  run(${emulator} ${root}/bin/windows_dll_tests.exe "--gtest_filter=Module.*:CallingConvention.*")
  file(REMOVE ${root}/bin/windows_dll_tests.exe)
endforeach()

# Windows on ARM: what the archive holds, its DLL's tables (no imports, the five exports); the
# build's own tests ran that DLL through the PE loader.
the_one_file(archive lightblend-*-windows-arm64.zip)
get_filename_component(name ${archive} NAME_WLE)
message(STATUS "${name}.zip")
file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${WORK_DIR}/arm64)
set(root ${WORK_DIR}/arm64/${name})
expect_files(${root} bin/lightblend.dll include/lightblend.h lib/lightblend.def
             lib/liblightblend.dll.a lib/cmake/lightblend/lightblendConfig.cmake LICENSE README.txt)
expect_stripped(llvm-objdump ${root}/bin/lightblend.dll
                ${SOURCE_DIR}/build/windows-arm64/lightblend.dll.debug)
expect_header_version(${root}/include/lightblend.h ${version})
run(${CMAKE_COMMAND} -DREADOBJ=llvm-readobj -DDLL=${root}/bin/lightblend.dll
    -DDEF=${root}/lib/lightblend.def -P ${CMAKE_CURRENT_LIST_DIR}/../windows/dll_tables_test.cmake)

# Each .deb: Debian's name of its processor, the build it was made from, and how a host is built
# and run for it: natively, or with the cross toolchain file and under qemu.
foreach(target amd64:native arm64:linux-aarch64)
  string(REPLACE ":" ";" target "${target}")
  list(GET target 0 deb_arch)
  list(GET target 1 preset)
  set(cross "")
  set(tools "")
  if(NOT preset STREQUAL "native")
    set(cross -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake)
    set(tools aarch64-linux-gnu-)
  endif()
  the_one_file(package liblightblend-dev_*_${deb_arch}.deb)
  message(STATUS "${package}")
  set(root ${WORK_DIR}/deb-${deb_arch})
  run(dpkg-deb -x ${package} ${root})
  execute_process(COMMAND dpkg-deb -f ${package} Package Version Depends OUTPUT_VARIABLE fields
                  COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "${fields}")
  if(NOT fields MATCHES "Package: liblightblend-dev\nVersion: ${version}\n")
    message(FATAL_ERROR "the package's control fields disagree with the archives (${version})")
  endif()
  # The multiarch directory, such as usr/lib/x86_64-linux-gnu.
  file(GLOB library_dir RELATIVE ${root} ${root}/usr/lib/*/liblightblend.so)
  get_filename_component(library_dir "${library_dir}" DIRECTORY)
  expect_files(${root} usr/include/lightblend.h ${library_dir}/liblightblend.so
               ${library_dir}/liblightblend.so.${version} ${library_dir}/pkgconfig/lightblend.pc
               ${library_dir}/cmake/lightblend/lightblendConfig.cmake
               usr/share/doc/liblightblend-dev/copyright)
  expect_stripped(${tools}objdump ${root}/${library_dir}/liblightblend.so.${version}
                  ${SOURCE_DIR}/build/${preset}/liblightblend.so.${version}.debug)
  expect_header_version(${root}/usr/include/lightblend.h ${version})
  # The README's words for an unpacked .deb.
  build_and_run_clients(${examples} ${WORK_DIR}/deb-${deb_arch}-build ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${root}/usr ${cross})

  # And without CMake, through the pkg-config file.
  execute_process(COMMAND env PKG_CONFIG_PATH=${root}/${library_dir}/pkgconfig
                  pkg-config --cflags --libs lightblend
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${tools}gcc -std=c99 -Wall -Wextra -Wpedantic -Werror ${examples}/linked.c ${flags}
      -o ${WORK_DIR}/pkg-config-host-${deb_arch})
  if(cross)
    # Under qemu with the cross libraries on the loader's path, as the toolchain file runs its
    # programs.
    set(runner qemu-aarch64 -L /usr/aarch64-linux-gnu
        -E LD_LIBRARY_PATH=${root}/${library_dir}:/usr/aarch64-linux-gnu/lib)
  else()
    set(runner env LD_LIBRARY_PATH=${root}/${library_dir})
  endif()
  execute_process(COMMAND ${runner} ${WORK_DIR}/pkg-config-host-${deb_arch}
                  OUTPUT_VARIABLE printed COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${examples}/linked.txt expected)
  if(NOT printed STREQUAL expected)
    message(FATAL_ERROR "built with pkg-config, the example printed\n${printed}")
  endif()
endforeach()
message(STATUS "the archives hold what a host needs")
