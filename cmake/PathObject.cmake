# For the checks of a vector path's object file, run with -P: sets `checked` to the object file
# in OBJECTS whose name contains `pattern` (the last, should several), or fails.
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
