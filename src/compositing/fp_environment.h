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

#if defined(__SSE2__)
#include <xmmintrin.h>
#elif defined(__aarch64__)
#include <cstdint>
#endif

namespace lightblend {
// Each translation unit has its own copy, compiled for its own instruction set: a vector path's
// (which sets the environment around the floating-point code it runs itself) must never be
// the one another caller links to.
namespace {

// The results are defined under IEEE rounding to nearest, with tiny values kept and every
// exception masked. A host may have set the control register otherwise (the SSE control register
// on x86, FPCR on ARM: another rounding mode, flush-to-zero, exceptions that trap), so a call that
// runs floating-point instructions sets the default for its own duration and gives the host's
// setting back, flags included, when it returns. Reading the register costs as much as a short
// call's work; a call that runs no floating-point instruction leaves it alone.
//
// Who sets it, once for the code it covers (everywhere else defers to this):
// - merge: merge_working_run_on() in paths.cpp, around the vector paths and the reference, for runs
//   of a vector block or more. Shorter runs, and overlaps the vector paths cannot take, run in
//   integers (merge_integers.h), which set it around a halfway channel alone.
// - blend: runs in integers wherever it can, so no caller sets it; the code that runs floating
//   point sets it around itself: the reference path's blend and the integer form's fallback for a
//   mode without one (paths.cpp, blend_integers.cpp), and Vivid Light's float32 division on runs
//   long enough to pay for it (simd/blend_blocks.h).
class DefaultFloatingPoint {
 public:
#if defined(__SSE2__)
  DefaultFloatingPoint() : host_(_mm_getcsr()) {
    if ((host_ & kControl) != kDefault) {
      _mm_setcsr((host_ & ~kControl) | kDefault);
      changed_ = true;
    }
  }
  ~DefaultFloatingPoint() {
    if (changed_) {
      _mm_setcsr(host_);
    }
  }
#elif defined(__aarch64__)
  // The flags live apart, in FPSR, which the default's own operations may raise: it is kept too.
  DefaultFloatingPoint() : host_(read_fpcr()) {
    if ((host_ & kControl) != kDefault) {
      host_flags_ = read_fpsr();
      write_fpcr((host_ & ~kControl) | kDefault);
      changed_ = true;
    }
  }
  ~DefaultFloatingPoint() {
    if (changed_) {
      write_fpcr(host_);
      write_fpsr(host_flags_);
    }
  }
#else
  // Elsewhere the guard has nothing to set: WebAssembly's floating point is the default
  // environment and no program can change it. Its scope still marks the code it would guard.
  DefaultFloatingPoint() {}
#endif
  DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
  DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

 private:
#if defined(__SSE2__)
  static constexpr unsigned kControl = 0xFFC0;  // all but the exception flags
  static constexpr unsigned kDefault = 0x1F80;  // masked, to nearest, no flushing
  unsigned host_;
  bool changed_ = false;
#elif defined(__aarch64__)
  // The exception traps (IOE, DZE, OFE, UFE, IXE, IDE), half precision's flush (FZ16), the
  // rounding mode (RMode), flush-to-zero (FZ), default NaN (DN) and the alternative half format
  // (AHP); all 0 by default: untrapped, to nearest, no flushing.
  static constexpr std::uint64_t kControl = 0x07C89F00;
  static constexpr std::uint64_t kDefault = 0;
  static std::uint64_t read_fpcr() {
    std::uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
  }
  static void write_fpcr(std::uint64_t fpcr) {
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr) : "memory");
  }
  static std::uint64_t read_fpsr() {
    std::uint64_t fpsr;
    __asm__ volatile("mrs %0, fpsr" : "=r"(fpsr));
    return fpsr;
  }
  static void write_fpsr(std::uint64_t fpsr) {
    __asm__ volatile("msr fpsr, %0" : : "r"(fpsr) : "memory");
  }
  std::uint64_t host_;
  std::uint64_t host_flags_ = 0;
  bool changed_ = false;
#endif
};

}  // namespace
}  // namespace lightblend
