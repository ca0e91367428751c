#include "compositing/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "compositing/paths.h"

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

// The kernel's own account of the processor, which it gives only for features it enabled, says
// which path this machine should take: a wrong CPUID bit would otherwise drop a machine with
// AVX2 to SSE2 without any test noticing. (An emulated processor, whose flags the kernel does not
// see, names its path in LIGHTBLEND_EXPECTED_FASTEST_PATH instead.)
TEST(CpuFeatures, TheFastestPathIsTheOneTheKernelsFlagsName) {
#if defined(__x86_64__) && defined(__linux__)
  if (std::getenv("LIGHTBLEND_EXPECTED_FASTEST_PATH") != nullptr) {
    GTEST_SKIP() << "the expected path is named";
  }
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  ASSERT_FALSE(line.empty()) << "no flags in /proc/cpuinfo";
  std::istringstream flags(line.substr(line.find(':') + 1));
  bool avx2 = false, avx512f = false, avx512bw = false, avx512vl = false;
  for (std::string flag; flags >> flag;) {
    avx2 = avx2 || flag == "avx2";
    avx512f = avx512f || flag == "avx512f";
    avx512bw = avx512bw || flag == "avx512bw";
    avx512vl = avx512vl || flag == "avx512vl";
  }
  const bool avx512 = avx2 && avx512f && avx512bw && avx512vl;
  EXPECT_STREQ(fastest_path().name, avx512 ? "AVX512" : avx2 ? "AVX2" : "SSE2");
#else
  GTEST_SKIP() << "x86-64 Linux only";
#endif
}

}  // namespace
}  // namespace lightblend
