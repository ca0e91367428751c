# Fails where the AVX-512 path's object file (in OBJECTS) holds either of two instruction forms
# that GCC 12 emits and that made its loops 2-4 times slower. Run as:
#   cmake -DOBJDUMP=... -DOBJECTS=... -P CheckAvx512Code.cmake
#
# - A ternary-logic NOT (imm 0x55: the result is the inverse of the first-listed source) into a
#   register that is not that source: the instruction also reads its output register, so it
#   waits for whatever last wrote it.
# - A 64-bit opmask moved through memory: 32-bit code builds such a mask in a register pair, and
#   reading it back as one 64-bit load stalls on every use.
include(${CMAKE_CURRENT_LIST_DIR}/PathObject.cmake)
path_object_lines("path_avx512" "${OBJDUMP}" -d --no-show-raw-insn)
foreach(line IN LISTS lines)
  if(line MATCHES "vpternlog[dq] +\\$0x55,%([xyz]mm[0-9]+),%[xyz]mm[0-9]+,%([xyz]mm[0-9]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      message(FATAL_ERROR "a NOT that reads its output register: ${line}")
    endif()
  endif()
  if(line MATCHES "kmovq +[^,]*\\(" OR line MATCHES "kmovq +%k[0-7],[^%]")
    message(FATAL_ERROR "a 64-bit opmask through memory: ${line}")
  endif()
endforeach()
