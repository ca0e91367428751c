# Fails where any object file of the pixel code (OBJECTS) holds a fused multiply-add. Run as:
#   cmake -DOBJDUMP=... -DOBJECTS=... -P CheckFusedMultiplyAdds.cmake
#
# A fused multiply-add rounds once where the definition rounds the product and then the sum, and
# so gives other bytes. Compilers fuse a multiply and an add written apart wherever they may:
# GCC for aarch64 does so by default even in standard C++ mode, and on x86 wherever AVX-512F
# (which brings FMA) is enabled. -ffp-contract=off forbids it; this holds every build to that.
# The names are those of the ARM mnemonics (scalar fmadd, fmsub, fnmadd, fnmsub; vector fmla,
# fmls and their widening forms) and of x86's FMA and FMA4 instructions.
set(fused "^[ \t]*[0-9a-f]+:[ \t]+([0-9a-f]+[ \t]+)?(fn?madd|fn?msub|fmla|fmls|fmlal2?|fmlsl2?|bfmla[bt]?|v(f|fn)m(add|sub)[0-9a-z]*)[ \t.]")
set(checked 0)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
                  OUTPUT_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${output}")
  foreach(line IN LISTS lines)
    if(line MATCHES "${fused}")
      message(FATAL_ERROR "${object} holds a fused multiply-add: ${line}")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no object file to check")
endif()
message(STATUS "${checked} object files of the pixel code, no fused multiply-add")
