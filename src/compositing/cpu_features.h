// What the processor and the operating system let the vector paths use. Compiled for the
// baseline instruction set: it runs before anything is known of the processor.
#pragma once

#include <cstdint>

namespace lightblend {

// The CPUID and XGETBV values the choice of AVX2 depends on.
struct CpuidValues {
  std::uint32_t max_leaf;   // leaf 0, EAX: the highest leaf there is
  std::uint32_t leaf1_ecx;  // leaf 1, ECX: AVX, OSXSAVE
  std::uint32_t leaf7_ebx;  // leaf 7 subleaf 0, EBX: AVX2; 0 where there is no leaf 7
  std::uint32_t xcr0;       // XCR0, which only exists where OSXSAVE is set; 0 elsewhere
};

// AVX2 may be used when the processor has it and the operating system saves the SSE and the
// upper YMM state (XCR0 bits 1 and 2) on a context switch.
constexpr bool avx2_usable(const CpuidValues& cpu) {
  constexpr std::uint32_t kAvx = 1u << 28, kOsxsave = 1u << 27, kAvx2 = 1u << 5;
  constexpr std::uint32_t kSseAndYmmState = 0x6;
  return (cpu.leaf1_ecx & kOsxsave) != 0 && (cpu.leaf1_ecx & kAvx) != 0 &&
         (cpu.xcr0 & kSseAndYmmState) == kSseAndYmmState && cpu.max_leaf >= 7 &&
         (cpu.leaf7_ebx & kAvx2) != 0;
}

// This processor's values; all 0 on a processor that is not x86.
CpuidValues read_cpuid();

bool sse2_supported();  // every x86 build of the pixel code requires it
bool avx2_supported();

}  // namespace lightblend
