# Run as a script after the DLL is linked: replaces the linker's import library with one that
# stdcall clients can link against.
#
# The DLL exports plain names (blend), but a client compiled against lightblend.h refers to the
# decorated stdcall symbols (_blend@32). The linker's own import library only offers the plain
# symbols, so such a client would link by luck (stdcall fix-up) or not at all. This writes a
# module-definition file with the decorated names, taking each argument size from the compiled
# entry points and each ordinal from the project's .def, and has dlltool build an import library
# whose decorated symbols import the plain names.
#
# Inputs: NM, DLLTOOL, OBJECTS (the objects that define the entry points), DEF (the project's
# .def), DECORATED_DEF and IMPORT_LIBRARY (the files to write).

execute_process(COMMAND ${NM} -g --defined-only ${OBJECTS}
  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)

file(STRINGS ${DEF} def_lines)
set(decorated "")
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+(@[0-9]+)[ \t]*$")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(NOT symbols MATCHES " T _${name}@([0-9]+)\n")
      message(FATAL_ERROR "${name}: no stdcall definition in ${OBJECTS}")
    endif()
    string(APPEND decorated "    ${name}@${CMAKE_MATCH_1} ${ordinal}\n")
  else()
    string(APPEND decorated "${line}\n")
  endif()
endforeach()

file(WRITE ${DECORATED_DEF} "${decorated}")
execute_process(
  COMMAND ${DLLTOOL} --kill-at --input-def ${DECORATED_DEF} --output-lib ${IMPORT_LIBRARY}
  COMMAND_ERROR_IS_FATAL ANY)
