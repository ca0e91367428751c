/*
 * Reads raw CPUID and XCR0 values into one struct, from which the AVX2 and AVX-512 queries are
 * answered, with a fresh read on each call.
 */
#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define LIGHTBLEND_X86 1
#endif

namespace lightblend {

CpuidValues read_cpuid() {
  // Zeroed so that a leaf the processor lacks, or a non-x86 build, reads as no feature bits.
  CpuidValues cpu{};
#if defined(LIGHTBLEND_X86)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  cpu.max_leaf = __get_cpuid_max(0, nullptr);
  if (cpu.max_leaf >= 1) {
    __cpuid(1, eax, ebx, ecx, edx);
    cpu.leaf1_ecx = ecx;
  }
  if (cpu.max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    cpu.leaf7_ebx = ebx;
  }
  // XGETBV is an invalid instruction unless the operating system has enabled it.
  if ((cpu.leaf1_ecx & bit_OSXSAVE) != 0) {
    unsigned xcr0_high = 0;
    // ECX = 0 selects XCR0; its high half is dropped.
    __asm__ volatile("xgetbv" : "=a"(cpu.xcr0), "=d"(xcr0_high) : "c"(0));
  }
#endif
  return cpu;
}

bool sse2_supported() {
#if defined(LIGHTBLEND_X86)
  return true;
#else
  return false;
#endif
}

bool avx2_supported() { return avx2_usable(read_cpuid()); }

bool avx512_supported() { return avx512_usable(read_cpuid()); }

}  // namespace lightblend
