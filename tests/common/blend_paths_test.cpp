// Every vector path blends to the reference's bytes: over every input of a grey pixel and of a
// colour channel, and over random runs of every pixel shape, plane stride and length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "vector_paths.h"

namespace lightblend::test {
namespace {

class BlendPath : public VectorPath {};

INSTANTIATE_TEST_SUITE_P(Isas, BlendPath, ::testing::ValuesIn(vector_paths()),
                         [](const auto& param) { return std::string(param.param->name); });
// A build for a processor without a vector path has none to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BlendPath);

// A grey pixel's result depends on (mask, top, base) alone: all 2^24 of them, in every mode. In
// one long run, and in short runs of a few blocks whose last is cut short: the two take different
// forms of a kernel (Vivid Light divides in float32 over long runs only) and of the last pixels.
TEST_P(BlendPath, BlendEveryGreyPixelInput) {
  Bytes top(65536), base(65536), mask(65536);
  for (int i = 0; i < 65536; ++i) {
    top[i] = static_cast<std::uint8_t>(i);
    base[i] = static_cast<std::uint8_t>(i >> 8);
  }
  for (const int run_length : {65536, 61}) {
    for (const std::int32_t mode : catalogue_modes()) {
      for (int m = 0; m < 256; ++m) {
        std::fill(mask.begin(), mask.end(), static_cast<std::uint8_t>(m));
        Bytes expected = base, actual = base;
        blend_reference({expected.data(), top.data(), mask.data(), 1, 1, 65536}, 1, mode);
        for (int first = 0; first < 65536; first += run_length) {
          const int count = std::min(run_length, 65536 - first);
          blend_with({actual.data() + first, top.data() + first, mask.data(), 1, 1, count}, 1,
                     mode);
        }
        ASSERT_EQ(actual, expected)
            << "runs of " << run_length << " mode " << mode << " mask " << m;
      }
    }
  }
}

// Every (top, base) in each channel of both colour layouts, at a few masks.
TEST_P(BlendPath, BlendEveryColourChannelInput) {
  for (const int stride : {3, 4}) {
    Bytes top(65536 * stride), base(65536 * stride), mask(65536);
    for (int i = 0; i < 65536; ++i) {
      for (int c = 0; c < stride; ++c) {
        top[i * stride + c] = static_cast<std::uint8_t>(i + 85 * c);
        base[i * stride + c] = static_cast<std::uint8_t>((i >> 8) + 101 * c);
      }
      mask[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    }
    for (const std::int32_t mode : catalogue_modes()) {
      for (const int mask_stride : {1, 0}) {
        Bytes expected = base, actual = base;
        blend_reference({expected.data(), top.data(), mask.data(), stride, mask_stride, 65536}, 3,
                        mode);
        blend_with({actual.data(), top.data(), mask.data(), stride, mask_stride, 65536}, 3, mode);
        ASSERT_EQ(actual, expected) << "stride " << stride << " mode " << mode;
      }
    }
  }
}

using BlendFn = std::function<void(const BlendRun&, int channels, int mode)>;

// Random runs of every layout, plane stride and length against the reference.
void expect_random_blends_match(const BlendFn& blend_under_test) {
  Random random(7);
  for (const PixelShape layout : kPixelShapes) {
    for (const int mask_stride : kPlaneStrides) {
      for (const int count : run_lengths()) {
        const int mode = static_cast<int>(random() % static_cast<unsigned>(mode_count));
        const std::size_t bytes = static_cast<std::size_t>(count) * layout.pixel_stride;
        const Bytes top = random.bytes(bytes);
        const Bytes base = random.bytes(bytes);
        const Plane mask = random_plane(random, count, mask_stride, count % 2 == 0);
        Bytes expected = base, actual = base;
        const auto run = [&](Bytes& out) {
          return BlendRun{out.data(),          top.data(),  mask.start(),
                          layout.pixel_stride, mask_stride, count};
        };
        blend_reference(run(expected), layout.channels, mode);
        blend_under_test(run(actual), layout.channels, mode);
        ASSERT_EQ(actual, expected)
            << "channels " << layout.channels << " stride " << layout.pixel_stride
            << " mask stride " << mask_stride << " count " << count << " mode " << mode;
      }
    }
  }
}

TEST_P(BlendPath, BlendRandomRuns) {
  expect_random_blends_match(
      [&](const BlendRun& run, int channels, int mode) { blend_with(run, channels, mode); });
}

// The entry points as a host reaches them: under Wine, the DLL's own build of every path.
TEST(EntryPoints, RandomBlendsMatchTheReference) {
  expect_random_blends_match([](const BlendRun& r, int channels, int mode) {
    api().blend(r.base, r.top, r.mask, r.pixel_stride, r.mask_stride, channels, r.count, mode);
  });
}

}  // namespace
}  // namespace lightblend::test
