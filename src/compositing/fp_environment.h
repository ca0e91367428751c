// Every byte this library produces depends on IEEE double arithmetic rounded at each step. The
// i686 compilers default to x87 arithmetic, whose wider intermediates give other bytes, so the
// build must select SSE2 doubles; refuse to compile otherwise rather than produce other bytes.
#pragma once

#include <cfloat>

#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "pixel code must be compiled with -msse2 -mfpmath=sse"
#endif

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "pixel code needs each double operation rounded to double (FLT_EVAL_METHOD 0)"
#endif

#if defined(__FAST_MATH__)
#error "pixel code must not be compiled with -ffast-math"
#endif
