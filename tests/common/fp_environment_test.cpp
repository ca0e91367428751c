#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "api.h"
#include "pixel_shapes.h"
#include "random_data.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#define LIGHTBLEND_TEST_CONTROL_REGISTER 1
#elif defined(__aarch64__)
#define LIGHTBLEND_TEST_CONTROL_REGISTER 1
#endif

#if defined(LIGHTBLEND_TEST_CONTROL_REGISTER)

namespace lightblend::test {
namespace {

// What a host may leave in the floating-point control register, in every rounding mode, each
// with tiny values flushed to zero. On x86 every exception traps as well, the precision
// exception too: a call that leaves the register alone (blends run no floating-point instruction
// where they can) traps on any floating-point instruction whose result is not exact. (ARM
// processors need not support trapping, and qemu does not.)
struct HostSetting {
  const char* name;
  std::uint64_t control;
};

#if defined(__SSE2__)
// MXCSR: the rounding mode (bits 13-14), flush-to-zero (15), denormals-are-zero (6), the
// exception masks (7-12, all clear here); the flags below are left as they are.
constexpr std::uint64_t kControl = 0xFFC0;
constexpr std::uint64_t kFlushes = 0x8000 | 0x0040;
constexpr HostSetting kHostSettings[] = {{"to nearest", 0x0000 | kFlushes},
                                         {"down", 0x2000 | kFlushes},
                                         {"up", 0x4000 | kFlushes},
                                         {"toward zero", 0x6000 | kFlushes}};
std::uint64_t control_register() { return _mm_getcsr(); }
void set_control_register(std::uint64_t value) { _mm_setcsr(static_cast<unsigned>(value)); }
#else
// FPCR: the rounding mode (bits 22-23) and flush-to-zero (24).
constexpr std::uint64_t kControl = 0x01C00000;
constexpr std::uint64_t kFlushes = 1u << 24;
constexpr HostSetting kHostSettings[] = {{"to nearest", (0u << 22) | kFlushes},
                                         {"up", (1u << 22) | kFlushes},
                                         {"down", (2u << 22) | kFlushes},
                                         {"toward zero", (3u << 22) | kFlushes}};
std::uint64_t control_register() {
  std::uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}
void set_control_register(std::uint64_t value) {
  __asm__ volatile("msr fpcr, %0" : : "r"(value) : "memory");
}
#endif

struct Outputs {
  std::vector<Bytes> blended, merged;
};

// Every (top, base) of a grey blend and every (top alpha, base alpha) of a grey merge, each in
// one long run of every mode: the vector paths' floating point (Vivid Light's division, the
// alpha mix and its halves) meets each of its inputs.
void run_every_pair(Random& random, Outputs& outputs) {
  Bytes pairs(65536), others(65536);
  for (int i = 0; i < 65536; ++i) {
    pairs[i] = static_cast<std::uint8_t>(i >> 8);
    others[i] = static_cast<std::uint8_t>(i);
  }
  const Bytes mask = random.bytes(65536);
  const Bytes top = random.bytes(65536);
  const Bytes base = random.bytes(65536);
  for (const std::int32_t mode : catalogue_modes()) {
    Bytes blended = others;
    api().blend(blended.data(), pairs.data(), mask.data(), 1, 1, 1, 65536, mode);
    outputs.blended.push_back(blended);
    Bytes merged(2 * 65536);
    api().merge(merged.data(), top.data(), base.data(), pairs.data(), others.data(), 1, 1, 1, 1,
                65536, mode);
    outputs.merged.push_back(merged);
  }
}

// Runs of each layout, as short as a pixel and long enough for every form of the vector paths,
// with random alphas and the inputs whose exact merge lies halfway between two bytes; blends
// also with the mask a grey run's interleaved alpha; and every pair of inputs.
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
  run_every_pair(random, outputs);
  return outputs;
}

// How many of the runs came out otherwise: the runs themselves are too long to print.
std::size_t runs_that_differ(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected) {
  std::size_t differ = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    differ += i >= actual.size() || actual[i] != expected[i];
  }
  return differ;
}

TEST(FloatingPointEnvironment, TheHostsControlRegisterChangesNoByteAndIsRestored) {
  const Outputs expected = run_everything();
  const std::uint64_t host = control_register();
  for (const HostSetting& setting : kHostSettings) {
    SCOPED_TRACE(setting.name);
    set_control_register((host & ~kControl) | setting.control);
    const Outputs actual = run_everything();
    const std::uint64_t after = control_register();
    set_control_register(host);
    EXPECT_EQ(after & kControl, setting.control);
    EXPECT_EQ(runs_that_differ(actual.blended, expected.blended), 0u);
    EXPECT_EQ(runs_that_differ(actual.merged, expected.merged), 0u);
  }
}

}  // namespace
}  // namespace lightblend::test

#endif
