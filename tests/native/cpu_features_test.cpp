#include "compositing/cpu_features.h"

#include <gtest/gtest.h>

namespace lightblend {
namespace {

constexpr std::uint32_t kAvx = 1u << 28, kOsxsave = 1u << 27, kAvx2 = 1u << 5;
constexpr std::uint32_t kSseState = 1u << 1, kYmmState = 1u << 2;

// AVX2 needs the processor's AVX and AVX2, and an operating system that enabled XGETBV and saves
// the SSE and the upper YMM registers.
TEST(CpuFeatures, Avx2OnlyWithTheProcessorsAndTheSystemsSupport) {
  struct Case {
    const char* what;
    CpuidValues cpu;
    bool usable;
  };
  const Case cases[] = {
      {"everything", {13, kAvx | kOsxsave, kAvx2, kSseState | kYmmState}, true},
      {"exactly leaf 7", {7, kAvx | kOsxsave, kAvx2, kSseState | kYmmState}, true},
      {"no AVX2", {13, kAvx | kOsxsave, 0, kSseState | kYmmState}, false},
      {"no AVX", {13, kOsxsave, kAvx2, kSseState | kYmmState}, false},
      {"AVX without OSXSAVE", {13, kAvx, kAvx2, 0}, false},
      {"the system saves no YMM state", {13, kAvx | kOsxsave, kAvx2, kSseState}, false},
      {"the system saves no SSE state", {13, kAvx | kOsxsave, kAvx2, kYmmState}, false},
      {"no leaf 7", {6, kAvx | kOsxsave, kAvx2, kSseState | kYmmState}, false},
      {"an SSE2-only processor", {5, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(avx2_usable(c.cpu), c.usable) << c.what;
  }
}

TEST(CpuFeatures, ThisProcessorsAnswerComesFromItsValues) {
  EXPECT_EQ(avx2_supported(), avx2_usable(read_cpuid()));
}

}  // namespace
}  // namespace lightblend
