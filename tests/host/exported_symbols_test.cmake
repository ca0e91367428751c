# The native library exports exactly the entry points that the .def gives the DLL: hidden
# visibility keeps every other symbol of the pixel code out of its dynamic symbol table.
#
# Inputs: NM, LIBRARY, DEF.

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${table}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] ([^@\n]+).*" "\\1" name "${line}")
  list(APPEND exported ${name})
endforeach()

file(STRINGS ${DEF} def_lines REGEX "^[ \t]+[A-Za-z_]")
set(expected "")
foreach(line IN LISTS def_lines)
  string(REGEX REPLACE "^[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${line}")
  list(APPEND expected ${name})
endforeach()

list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports: ${exported}\nexpected: ${expected}")
endif()
