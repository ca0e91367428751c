# What the package tests share: the README's examples for host developers, a host developer's
# project (package/) that builds them against a lightblend package and runs them, and checks of
# what a package holds.

cmake_policy(VERSION 3.25)
set(client_project ${CMAKE_CURRENT_LIST_DIR}/package)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
endfunction()

# Writes the code blocks of the README's "For host developers" section to DIR: the first ```c
# block, the linked example, to linked.c and the ```text block after it, what it prints, to
# linked.txt; the second, the run-time binding example, to loading.c and loading.txt; and the
# ```cmake block, a host project's lines, to host.cmake.
function(write_readme_examples readme dir)
  file(READ ${readme} markdown)
  if(NOT markdown MATCHES "\n## For host developers\n(.*)")
    message(FATAL_ERROR "${readme} has no section 'For host developers'")
  endif()
  set(rest "${CMAKE_MATCH_1}")
  if(rest MATCHES "^(.*)\n## ")
    set(rest "${CMAKE_MATCH_1}")
  endif()
  set(names linked loading)
  set(pending "")
  while(rest MATCHES "```([a-z]*)\n([^`]*)```(.*)$")
    set(language "${CMAKE_MATCH_1}")
    set(body "${CMAKE_MATCH_2}")
    set(rest "${CMAKE_MATCH_3}")
    if(language STREQUAL "c" AND names)
      list(POP_FRONT names pending)
      file(WRITE ${dir}/${pending}.c "${body}")
    elseif(language STREQUAL "text" AND pending)
      file(WRITE ${dir}/${pending}.txt "${body}")
      set(pending "")
    elseif(language STREQUAL "cmake")
      file(WRITE ${dir}/host.cmake "${body}")
    endif()
  endwhile()
  foreach(file linked.c linked.txt loading.c loading.txt host.cmake)
    if(NOT EXISTS ${dir}/${file})
      message(FATAL_ERROR "the README's host developers' section lacks what makes ${file}")
    endif()
  endforeach()
endfunction()

# Configures the host project in BUILD with the README's examples from EXAMPLES and the
# arguments ARGN, which find the package; builds it and runs its programs (under Wine for a
# Windows build), and fails unless each prints what the README shows.
function(build_and_run_clients examples build generator)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${client_project} -B ${build} -G ${generator}
      -DEXAMPLES=${examples} ${ARGN})
  run(${CMAKE_COMMAND} --build ${build})
  file(READ ${build}/emulator.txt emulator)
  string(REPLACE "|" ";" emulator "${emulator}")
  file(GLOB programs ${build}/my_host ${build}/my_host.exe ${build}/loading_host.exe)
  foreach(program IN LISTS programs)
    get_filename_component(name ${program} NAME_WE)
    set(example linked)
    if(name STREQUAL "loading_host")
      set(example loading)
    endif()
    file(READ ${examples}/${example}.txt expected)
    execute_process(COMMAND ${emulator} ${program} WORKING_DIRECTORY ${build}
      RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
    # The Windows C run-time writes text with "\r\n".
    string(REPLACE "\r\n" "\n" printed "${printed}")
    if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
      message(FATAL_ERROR "${program} exited with ${status} ${errors}and printed\n${printed}"
                          "where the README shows\n${expected}")
    endif()
  endforeach()
  list(TRANSFORM programs REPLACE ".*/" "")
  list(JOIN programs " and " programs)
  message(STATUS "built against the package, ${programs} print what the README shows")
endfunction()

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
    if(NOT EXISTS ${root}/${file} AND NOT IS_SYMLINK ${root}/${file})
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
