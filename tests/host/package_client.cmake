# What the package tests share: the README's examples for host developers, and a host
# developer's project (package/) that builds them against a lightblend package and runs them.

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
