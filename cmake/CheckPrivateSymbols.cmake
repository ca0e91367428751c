# Fails unless the object file of OBJECTS whose name contains PATTERN defines no external code
# symbol. Run as: cmake -DNM=... -DOBJECTS=... -DPATTERN=... -P CheckPrivateSymbols.cmake
#
# A vector path is compiled with its own target flags. Any inline function or template it shared
# with other files would be emitted there too, and the linker could keep that copy for callers on
# any processor; so its translation unit defines no external code at all (its entry in the table
# of paths is data).
include(${CMAKE_CURRENT_LIST_DIR}/PathObject.cmake)
path_object_lines("${PATTERN}" "${NM}" -C --defined-only --extern-only)
foreach(line IN LISTS lines)
  # Only code matters: weak data such as the type descriptors UBSan emits holds no instructions.
  if(NOT line MATCHES "^[0-9a-fA-F]* [TWi] ")
    continue()
  endif()
  message(FATAL_ERROR "${checked} defines a shared symbol: ${line}")
endforeach()
