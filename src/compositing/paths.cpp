#include "paths.h"

#include <atomic>

#include "blend.h"
#include "merge.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define LIGHTBLEND_X86 1
#endif

namespace lightblend {
namespace {

#if defined(LIGHTBLEND_X86)
bool cpu_and_os_support_avx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    return false;
  }
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) {
    return false;
  }
  // XCR0 bits 1 and 2: the OS saves the SSE and the upper YMM state on a context switch.
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 0x6) != 0x6) {
    return false;
  }
  if (__get_cpuid_max(0, nullptr) < 7) {
    return false;
  }
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}
#endif

// -1 until the first call works it out. The answer never changes, so threads that race to store
// it store the same value.
constinit std::atomic<std::int32_t> cached_fastest{-1};

Isa find_fastest_isa() {
  if (is_supported(Isa::avx2)) {
    return Isa::avx2;
  }
  if (is_supported(Isa::sse2)) {
    return Isa::sse2;
  }
  return Isa::scalar;
}

}  // namespace

bool is_supported(Isa isa) {
  switch (isa) {
    case Isa::scalar:
      return true;
#if defined(LIGHTBLEND_X86)
    case Isa::sse2:
      return true;  // every build of the pixel code requires it
    case Isa::avx2:
      return cpu_and_os_support_avx2();
#else
    default:
      return false;
#endif
  }
  return false;
}

Isa fastest_isa() {
  std::int32_t isa = cached_fastest.load(std::memory_order_relaxed);
  if (isa < 0) {
    isa = static_cast<std::int32_t>(find_fastest_isa());
    cached_fastest.store(isa, std::memory_order_relaxed);
  }
  return static_cast<Isa>(isa);
}

void blend_with(Isa, const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  blend_reference(run, channels, mode);
}

void merge_with(Isa, const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  merge_reference(run, channels, mode);
}

void blend_run(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  blend_with(fastest_isa(), run, channels, mode);
}

void merge_run(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  merge_with(fastest_isa(), run, channels, mode);
}

}  // namespace lightblend
