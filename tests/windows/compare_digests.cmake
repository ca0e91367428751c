# Runs each of PROGRAMS (run_digest of the 32-bit and of the 64-bit build, joined by '|') with
# EMULATOR (its words joined by '|'; a 64-bit Wine prefix runs both) and fails unless every line
# of every program gives the same digests: each path of each build wrote the same bytes.
# NATIVE_PROGRAMS ('|'-joined, optional) run first and without the emulator; REQUIRED names
# other files ('|'-joined, optional) that must have been built.

cmake_policy(VERSION 3.25)

string(REPLACE "|" ";" programs "${PROGRAMS}")
string(REPLACE "|" ";" native_programs "${NATIVE_PROGRAMS}")
string(REPLACE "|" ";" required "${REQUIRED}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
foreach(file IN LISTS native_programs programs required)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is not built: build its preset first")
  endif()
endforeach()
set(expected "")
foreach(program IN LISTS native_programs programs)
  set(words ${emulator})
  if(program IN_LIST native_programs)
    set(words "")
  endif()
  execute_process(COMMAND ${words} ${program} RESULT_VARIABLE status OUTPUT_VARIABLE printed
                  ERROR_VARIABLE errors)
  string(REPLACE "\r\n" "\n" printed "${printed}")
  message("${program}:\n${printed}")
  if(NOT status EQUAL 0 OR NOT printed MATCHES ": ")
    message(FATAL_ERROR "${program} failed (${status}): ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${printed}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^:]*: " "" digests "${line}")
    if(NOT expected)
      set(expected "${digests}")
    elseif(NOT digests STREQUAL expected)
      message(FATAL_ERROR "${program} gives other bytes:\n  ${line}\nwhere the first gave\n  ${expected}")
    endif()
  endforeach()
endforeach()
