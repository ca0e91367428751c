# Checks of the pixel code's object files, for every build that makes them.

# Each vector path's translation unit is compiled with its own target flags and must define no
# code that another caller could link to.
foreach(isa IN LISTS LIGHTBLEND_VECTOR_ISA_NAMES)
  add_test(NAME ${isa}_code_stays_private
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DOBJECTS=$<TARGET_OBJECTS:lightblend_compositing>"
            -DPATTERN=path_${isa} -P ${PROJECT_SOURCE_DIR}/cmake/CheckPrivateSymbols.cmake)
endforeach()

# The AVX-512 path's loops fall 2-4 times slower where GCC's code takes two forms back.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_OBJDUMP
   AND "avx512" IN_LIST LIGHTBLEND_VECTOR_ISA_NAMES)
  add_test(NAME avx512_code_avoids_slow_forms
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
            "-DOBJECTS=$<TARGET_OBJECTS:lightblend_compositing>"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckAvx512Code.cmake)
endif()

# No pixel object may hold a fused multiply-add, whatever the compiler and the target.
if(CMAKE_OBJDUMP)
  add_test(NAME pixel_code_has_no_fused_multiply_adds
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
            "-DOBJECTS=$<TARGET_OBJECTS:lightblend_compositing>"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckFusedMultiplyAdds.cmake)
endif()

