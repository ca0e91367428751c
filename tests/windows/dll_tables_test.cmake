# The DLL's import table is empty and its export table names exactly the entry points of the .def
# file, as llvm-readobj reads them from the PE image: for a build whose DLL no test program of its
# own loads.
#
# Inputs: READOBJ, DLL, DEF.

execute_process(COMMAND ${READOBJ} --coff-imports --coff-exports ${DLL}
  OUTPUT_VARIABLE tables COMMAND_ERROR_IS_FATAL ANY)
if(tables MATCHES "Import {")
  message(FATAL_ERROR "${DLL} imports:\n${tables}")
endif()
string(REGEX MATCHALL "Name: [A-Za-z_][A-Za-z0-9_]*" names "${tables}")
list(TRANSFORM names REPLACE "^Name: " "")

file(STRINGS ${DEF} def_lines REGEX "^[ \t]+[A-Za-z_]")
list(TRANSFORM def_lines REPLACE "^[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1")

list(SORT names)
list(SORT def_lines)
if(NOT names STREQUAL def_lines)
  message(FATAL_ERROR "exports: ${names}\nexpected: ${def_lines}")
endif()
message(STATUS "no imports; exports ${names}")
