# Unpacks each Windows archive in DIST_DIR into a scratch directory, checks what it holds, and
# builds and runs the README's host examples against the unpacked files alone under Wine, as a
# host developer would. The Windows on ARM archive has no run-time to build a host with here: its
# DLL's tables are checked instead (its build's tests ran it through the PE loader).
# ./scripts/package runs it, and debian_packages_test.cmake for the .debs.
#
# Inputs: SOURCE_DIR, DIST_DIR, WORK_DIR, GENERATOR.

include(${CMAKE_CURRENT_LIST_DIR}/package_client.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(examples ${WORK_DIR}/examples)
write_readme_examples(${SOURCE_DIR}/README.md ${examples})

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

# Windows on ARM: what the archive holds, and its DLL's tables (no imports, the five exports).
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

message(STATUS "the three Windows archives hold what a host needs")
