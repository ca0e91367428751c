/*
 * Feeds made-up CPUID and XCR0 values to the AVX-512 decision, so that every refusal can be tested
 * on any processor. The masks combine into a set that must be accepted, and the other cases each
 * spoil that set. A last test ties the decision to the values read from the running processor.
 */
#include <gtest/gtest.h>

#include "compositing/cpu_features.h"

namespace lightblend {
namespace {

constexpr std::uint32_t kAvx = 1u << 28, kOsxsave = 1u << 27;
// Feature bits of CPUID leaf 7, register EBX; the two above are from leaf 1, register ECX.
constexpr std::uint32_t kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512bw = 1u << 30,
                        kAvx512vl = 1u << 31;
constexpr std::uint32_t kSseState = 1u << 1, kYmmState = 1u << 2, kOpmaskState = 1u << 5,
                        kZmmHighState = 1u << 6, kHighZmmState = 1u << 7;
constexpr std::uint32_t kLeaf1 = kAvx | kOsxsave;
constexpr std::uint32_t kLeaf7 = kAvx2 | kAvx512f | kAvx512bw | kAvx512vl;
// The five state bits together are 0xE6.
constexpr std::uint32_t kXcr0 =
    kSseState | kYmmState | kOpmaskState | kZmmHighState | kHighZmmState;

// Each instruction bit and each state bit the operating system must save, taken away one at a
// time: a processor with AVX512F alone, or a system that saves no ZMM16-31, must not get the path.
TEST(CpuFeatures, Avx512OnlyWithEveryInstructionAndStateBit) {
  struct Case {
    const char* what;
    // In order: the highest leaf, the leaf 1 bits, the leaf 7 bits and XCR0. The "no leaf 7" case
    // keeps its leaf 7 bits set, so only the highest leaf, 6, can refuse it. Without OSXSAVE, XCR0
    // is 0 because XGETBV cannot be executed.
    CpuidValues cpu;
    bool usable;
  };
  const Case cases[] = {
      {"everything", {13, kLeaf1, kLeaf7, kXcr0}, true},
      {"no AVX512F", {13, kLeaf1, kLeaf7 & ~kAvx512f, kXcr0}, false},
      {"no AVX512BW", {13, kLeaf1, kLeaf7 & ~kAvx512bw, kXcr0}, false},
      {"no AVX512VL", {13, kLeaf1, kLeaf7 & ~kAvx512vl, kXcr0}, false},
      {"no AVX2", {13, kLeaf1, kLeaf7 & ~kAvx2, kXcr0}, false},
      {"no AVX", {13, kOsxsave, kLeaf7, kXcr0}, false},
      {"no OSXSAVE", {13, kAvx, kLeaf7, 0}, false},
      {"no leaf 7", {6, kLeaf1, kLeaf7, kXcr0}, false},
      {"the system saves no SSE state", {13, kLeaf1, kLeaf7, kXcr0 & ~kSseState}, false},
      {"the system saves no YMM state", {13, kLeaf1, kLeaf7, kXcr0 & ~kYmmState}, false},
      {"the system saves no opmask state", {13, kLeaf1, kLeaf7, kXcr0 & ~kOpmaskState}, false},
      {"the system saves no upper ZMM0-15", {13, kLeaf1, kLeaf7, kXcr0 & ~kZmmHighState}, false},
      {"the system saves no ZMM16-31", {13, kLeaf1, kLeaf7, kXcr0 & ~kHighZmmState}, false},
      {"AVX2 alone", {13, kLeaf1, kAvx2, kSseState | kYmmState}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(avx512_usable(c.cpu), c.usable) << c.what;
  }
}

TEST(CpuFeatures, ThisProcessorsAvx512AnswerComesFromItsValues) {
  EXPECT_EQ(avx512_supported(), avx512_usable(read_cpuid()));
}

}  // namespace
}  // namespace lightblend
