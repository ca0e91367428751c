#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "api.h"

#if defined(__SSE2__)
#include <xmmintrin.h>

namespace lightblend::test {
namespace {

// Rounding toward zero, flush-to-zero and denormals-are-zero, with invalid-operation and
// division-by-zero exceptions trapping: what a host may leave in the SSE control register.
constexpr unsigned kHostile = 0x6000 | 0x8000 | 0x0040 | 0x1D00;
constexpr unsigned kControl = 0xFFC0;

struct Outputs {
  std::vector<Bytes> blended, merged;
};

// Runs of each layout, long enough for the vector paths, with random alphas and the inputs
// whose exact merge lies halfway between two bytes.
Outputs run_everything() {
  std::mt19937 random(17);
  Outputs outputs;
  for (const int channels : {1, 3}) {
    for (const int stride : {channels, 4}) {
      constexpr int kCount = 200;
      Bytes top(kCount * stride), base(kCount * stride), alpha(2 * kCount);
      for (auto& b : top) b = static_cast<std::uint8_t>(random());
      for (auto& b : base) b = static_cast<std::uint8_t>(random());
      for (auto& b : alpha) b = static_cast<std::uint8_t>(random());
      for (int i = 0; i < kCount; i += 2) {
        top[i * stride] = 128;
        base[i * stride] = 0;
        alpha[i] = 4;
        alpha[kCount + i] = 204;
      }
      for (const std::int32_t mode : catalogue_modes()) {
        Bytes out(kCount * (channels + 1));
        api().merge(out.data(), top.data(), base.data(), alpha.data(), alpha.data() + kCount,
                    stride, 1, 1, channels, kCount, mode);
        outputs.merged.push_back(out);
        Bytes blended = base;
        api().blend(blended.data(), top.data(), alpha.data(), stride, 1, channels, kCount, mode);
        outputs.blended.push_back(blended);
      }
    }
  }
  return outputs;
}

TEST(FloatingPointEnvironment, TheHostsControlRegisterChangesNoByteAndIsRestored) {
  const Outputs expected = run_everything();
  const unsigned host = _mm_getcsr();
  _mm_setcsr((host & ~kControl) | kHostile);
  const Outputs actual = run_everything();
  const unsigned after = _mm_getcsr();
  _mm_setcsr(host);
  EXPECT_EQ(after & kControl, kHostile);
  EXPECT_EQ(actual.blended, expected.blended);
  EXPECT_EQ(actual.merged, expected.merged);
}

}  // namespace
}  // namespace lightblend::test

#endif
