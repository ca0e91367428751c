// What the processor and the operating system let the vector paths use. Compiled for the
// baseline instruction set: it runs before anything is known of the processor.
#pragma once

#include <cstdint>

namespace lightblend {

// The CPUID and XGETBV values the choice of AVX2 and AVX-512 depends on.
struct CpuidValues {
  std::uint32_t max_leaf;   // leaf 0, EAX: the highest leaf there is
  std::uint32_t leaf1_ecx;  // leaf 1, ECX: AVX, OSXSAVE
  std::uint32_t leaf7_ebx;  // leaf 7 subleaf 0, EBX: AVX2, AVX-512; 0 where there is no leaf 7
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

// The AVX-512 path needs AVX2 (it leaves what it has no form for to the AVX2 path), the
// processor's AVX512F, AVX512BW and AVX512VL, and an operating system that also saves the opmask
// registers, the upper halves of ZMM0-15 and ZMM16-31 (XCR0 bits 5, 6 and 7).
constexpr bool avx512_usable(const CpuidValues& cpu) {
  constexpr std::uint32_t kAvx512f = 1u << 16, kAvx512bw = 1u << 30, kAvx512vl = 1u << 31;
  constexpr std::uint32_t kAvx512Instructions = kAvx512f | kAvx512bw | kAvx512vl;
  constexpr std::uint32_t kOpmaskAndZmmState = 0xE0;
  return avx2_usable(cpu) && (cpu.leaf7_ebx & kAvx512Instructions) == kAvx512Instructions &&
         (cpu.xcr0 & kOpmaskAndZmmState) == kOpmaskAndZmmState;
}

// This processor's values; all 0 on a processor that is not x86.
CpuidValues read_cpuid();

bool sse2_supported();  // every x86 build of the pixel code requires it
bool avx2_supported();
bool avx512_supported();

}  // namespace lightblend
