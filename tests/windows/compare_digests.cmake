# Runs each of PROGRAMS (run_digest of the 32-bit and of the 64-bit build, joined by '|') with
# EMULATOR (its words joined by '|'; a 64-bit Wine prefix runs both) and fails unless every line
# of every program gives the same digests: each path of each build wrote the same bytes.

string(REPLACE "|" ";" programs "${PROGRAMS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(expected "")
foreach(program IN LISTS programs)
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "${program} is not built: build the windows-x86 preset first")
  endif()
  execute_process(COMMAND ${emulator} ${program} RESULT_VARIABLE status OUTPUT_VARIABLE printed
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
