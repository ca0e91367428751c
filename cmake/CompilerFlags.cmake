# Flags every target of the project gets, and the stricter set for the code that goes into the
# plug-in itself.

# Results are defined by IEEE double arithmetic rounded at every step: SSE2 doubles, never the
# x87 unit's extended precision, and no fused multiply-add on any processor (GCC for aarch64
# fuses by default, even with -std=c++20; the tests check every pixel object for one). Tests use
# the same flags, so the references they compute agree with the library bit for bit.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|AMD64|x86_64|amd64)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
add_compile_options(-ffp-contract=off)

# The sanitizer presets build everything instrumented; what only makes sense for the shipped
# library (its link-time closure, its install) is left out of them.
set(LIGHTBLEND_SANITIZE "" CACHE STRING
    "Sanitizers to build every target with, as for -fsanitize= (empty: none)")
if(LIGHTBLEND_SANITIZE)
  add_compile_options(-fsanitize=${LIGHTBLEND_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${LIGHTBLEND_SANITIZE})
  set(LIGHTBLEND_SANITIZED ON)
else()
  set(LIGHTBLEND_SANITIZED OFF)
endif()

# Warnings as errors for the project's own targets.
function(lightblend_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
endfunction()

# Code that runs inside a host: no exceptions, no RTTI, no hidden calls into a run-time library.
function(lightblend_module_code target)
  lightblend_warnings(${target})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fno-stack-protector)
  if(WIN32)
    # Loops must not become memcpy or memset calls: the DLL links no C library to provide them.
    # (GCC's option; clang's loop idioms are turned off in the LLVM pass itself.)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fno-tree-loop-distribute-patterns)
    else()
      target_compile_options(${target} PRIVATE "SHELL:-mllvm -disable-loop-idiom-all")
    endif()
  endif()
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    # A host built by another compiler calls with the stack aligned to 4 bytes only; the
    # compiler must realign wherever it keeps SSE values on the stack.
    # Nothing here can count on the alignment a caller keeps, so keeping it for callees buys
    # nothing either: a function then aligns its own frame only where it spills SSE values.
    target_compile_options(${target} PRIVATE -mincoming-stack-boundary=2
                                             -mpreferred-stack-boundary=2)
  endif()
  if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8))
    # 64-bit Windows is the exception: its ABI requires unwind data for every function that
    # has a frame, so that a fault inside the DLL can be unwound to the host's handler and a
    # debugger can walk the stack. It is data only and adds no import.
    target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables)
  endif()
endfunction()
