# Installs the build into a fresh prefix, builds the README's host example against the installed
# CMake package as a separate project, runs it (under Wine for Windows) and compares what it
# prints with the output the README shows.
#
# Inputs: SOURCE_DIR, BUILD_DIR (the build to install), WORK_DIR, GENERATOR, EXECUTABLE_SUFFIX,
# and for a cross build TOOLCHAIN and EMULATOR (its words joined by '|').

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(installed include/lightblend.h lib/cmake/lightblend/lightblendConfig.cmake)
if(TOOLCHAIN)
  list(APPEND installed bin/lightblend.dll lib/liblightblend.dll.a lib/lightblend.def)
endif()
foreach(file IN LISTS installed)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The example is the first C block of the README's "For host developers" section, and what it
# prints the text block after it.
file(READ ${SOURCE_DIR}/README.md readme)
if(NOT readme MATCHES "\n## For host developers\n(.*)")
  message(FATAL_ERROR "README.md has no section 'For host developers'")
endif()
set(section "${CMAKE_MATCH_1}")
if(section MATCHES "^(.*)\n## ")
  set(section "${CMAKE_MATCH_1}")
endif()
if(NOT section MATCHES "```c\n([^`]*)```[^`]*```text\n([^`]*)```")
  message(FATAL_ERROR "the host developers' section lacks a ```c example and its ```text output")
endif()
file(WRITE ${WORK_DIR}/client.c "${CMAKE_MATCH_1}")
set(expected "${CMAKE_MATCH_2}")

set(configure -S ${CMAKE_CURRENT_LIST_DIR}/package -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCLIENT_SOURCE=${WORK_DIR}/client.c -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  # A cross build searches packages only below its system root; name the package directly.
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
       -Dlightblend_DIR=${prefix}/lib/cmake/lightblend)
endif()
run(${CMAKE_COMMAND} ${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${WORK_DIR}/build/client${EXECUTABLE_SUFFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
# The Windows C run-time writes text with "\r\n".
string(REPLACE "\r\n" "\n" printed "${printed}")
if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
  message(FATAL_ERROR "the example exited with ${status} ${errors}and printed\n${printed}"
                      "where the README shows\n${expected}")
endif()
