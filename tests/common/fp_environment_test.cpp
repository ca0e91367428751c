#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "api.h"
#include "pixel_shapes.h"
#include "random_data.h"

#if defined(__SSE2__)
#include <xmmintrin.h>

namespace lightblend::test {
namespace {

// Rounding toward zero, flush-to-zero and denormals-are-zero, with every exception trapping,
// the precision exception too: what a host may leave in the SSE control register. A call that
// leaves the register alone (blends run no floating-point instruction where they can) traps on
// any floating-point instruction whose result is not exact.
constexpr unsigned kHostile = 0x6000 | 0x8000 | 0x0040;
constexpr unsigned kControl = 0xFFC0;

struct Outputs {
  std::vector<Bytes> blended, merged;
};

// Runs of each layout, as short as a pixel and long enough for every form of the vector paths,
// with random alphas and the inputs whose exact merge lies halfway between two bytes; blends
// also with the mask a grey run's interleaved alpha.
Outputs run_everything() {
  Random random(17);
  Outputs outputs;
  for (const PixelShape shape : kPixelShapes) {
    const int stride = shape.pixel_stride;
    for (const int count : {1, 3, 8, 40, 200, 1000}) {
      Bytes top = random.bytes(count * stride);
      Bytes base = random.bytes(count * stride);
      Bytes alpha = random.bytes(2 * count);
      for (int i = 0; i < count; i += 2) {
        top[i * stride] = 128;
        base[i * stride] = 0;
        alpha[i] = 4;
        alpha[count + i] = 204;
      }
      for (const std::int32_t mode : catalogue_modes()) {
        Bytes out(count * (shape.channels + 1));
        api().merge(out.data(), top.data(), base.data(), alpha.data(), alpha.data() + count, stride,
                    1, 1, shape.channels, count, mode);
        outputs.merged.push_back(out);
        Bytes blended = base;
        api().blend(blended.data(), top.data(), alpha.data(), stride, 1, shape.channels, count,
                    mode);
        outputs.blended.push_back(blended);
        if (stride == 2) {
          blended = base;
          api().blend(blended.data(), top.data(), top.data() + 1, stride, stride, 1, count, mode);
          outputs.blended.push_back(blended);
        }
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
