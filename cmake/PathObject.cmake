# For the checks of a vector path's object file, run with -P.

# Sets `checked` to the object file in OBJECTS whose name contains `pattern` (the last, should
# several), or fails.
function(find_path_object pattern)
  foreach(object IN LISTS OBJECTS)
    if(object MATCHES "${pattern}")
      set(found "${object}")
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no object file matches ${pattern}")
  endif()
  set(checked "${found}" PARENT_SCOPE)
endfunction()

# Sets `checked` as find_path_object() does and `lines` to the lines a tool prints for that file:
# the tool's command line followed by the file. Fails where the tool does.
function(path_object_lines pattern)
  find_path_object("${pattern}")
  execute_process(COMMAND ${ARGN} "${checked}" OUTPUT_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    list(GET ARGN 0 tool)
    message(FATAL_ERROR "${tool} failed on ${checked}")
  endif()
  string(REPLACE "\n" ";" split "${output}")
  set(checked "${checked}" PARENT_SCOPE)
  set(lines "${split}" PARENT_SCOPE)
endfunction()
