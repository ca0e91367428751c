// Every vector path merges to the reference's bytes: over every pair of alpha bytes with varied
// channels, and over random runs of every pixel shape, plane stride and length.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "vector_paths.h"

namespace lightblend::test {
namespace {

class MergeOnVectorPath : public VectorPath {};

INSTANTIATE_TEST_SUITE_P(Isas, MergeOnVectorPath, ::testing::ValuesIn(vector_paths()),
                         [](const auto& param) { return std::string(param.param->name); });

// Every (top alpha, base alpha) pair, each as a block of equal alphas (so that the blocks where
// every top alpha is 0 or every base alpha is 255 take their shortcuts) over varied channels,
// among them inputs whose exact mix is halfway between two bytes.
TEST_P(MergeOnVectorPath, MergeEveryAlphaPair) {
  constexpr int kPerPair = 32;
  constexpr int kPixels = 65536 * kPerPair;
  for (const int channels : {1, 3}) {
    const int stride = channels == 1 ? 1 : 4;
    Bytes top(kPixels * stride), base(kPixels * stride), top_alpha(kPixels), base_alpha(kPixels);
    std::mt19937 random(channels);
    for (int i = 0; i < kPixels; ++i) {
      top_alpha[i] = static_cast<std::uint8_t>(i / kPerPair);
      base_alpha[i] = static_cast<std::uint8_t>(i / kPerPair >> 8);
      for (int c = 0; c < stride; ++c) {
        top[i * stride + c] = static_cast<std::uint8_t>(random());
        base[i * stride + c] = static_cast<std::uint8_t>(random());
      }
      if (i % kPerPair < 2) {  // top 128 over base 0, kernel value 0: halfway for some pairs
        top[i * stride] = 128;
        base[i * stride] = 0;
      }
    }
    for (int mode = 0; mode < 3; ++mode) {
      const int out_bytes = kPixels * (channels + 1);
      Bytes expected(out_bytes), actual(out_bytes, 0xEE);
      const auto run = [&](Bytes& out) {
        return MergeRun{out.data(), top.data(), base.data(), top_alpha.data(), base_alpha.data(),
                        stride,     1,          1,           kPixels};
      };
      merge_reference(run(expected), channels, mode);
      merge_with(run(actual), channels, mode);
      ASSERT_EQ(actual, expected) << "channels " << channels << " mode " << mode;
    }
  }
}

using MergeFn = std::function<void(const MergeRun&, int channels, int mode)>;

void expect_random_merges_match(const MergeFn& merge_under_test) {
  std::mt19937 random(11);
  for (const PixelShape layout : kPixelShapes) {
    for (const int alpha_stride : kPlaneStrides) {
      for (const int count : run_lengths()) {
        const int mode = static_cast<int>(random() % 3);
        const std::size_t bytes = static_cast<std::size_t>(count) * layout.pixel_stride;
        const Bytes top = random_bytes(random, bytes);
        const Bytes base = random_bytes(random, bytes);
        const bool typical = count % 2 == 0;
        const Plane top_alpha = random_plane(random, count, alpha_stride, typical);
        const Plane base_alpha = random_plane(random, count, 1, typical);
        const std::size_t out_bytes = static_cast<std::size_t>(count) * (layout.channels + 1);
        Bytes expected(out_bytes), actual(out_bytes, 0xEE);
        const auto run = [&](Bytes& out) {
          return MergeRun{out.data(),
                          top.data(),
                          base.data(),
                          top_alpha.start(),
                          base_alpha.start(),
                          layout.pixel_stride,
                          alpha_stride,
                          1,
                          count};
        };
        merge_reference(run(expected), layout.channels, mode);
        merge_under_test(run(actual), layout.channels, mode);
        ASSERT_EQ(actual, expected)
            << "channels " << layout.channels << " stride " << layout.pixel_stride
            << " alpha stride " << alpha_stride << " count " << count << " mode " << mode;
      }
    }
  }
}

TEST_P(MergeOnVectorPath, MergeRandomRuns) {
  expect_random_merges_match(
      [&](const MergeRun& run, int channels, int mode) { merge_with(run, channels, mode); });
}

// The entry points as a host reaches them: under Wine, the DLL's own build of every path.
TEST(EntryPoints, RandomMergesMatchTheReference) {
  expect_random_merges_match([](const MergeRun& r, int channels, int mode) {
    api().merge(r.out, r.top, r.base, r.top_alpha, r.base_alpha, r.pixel_stride, r.top_alpha_stride,
                r.base_alpha_stride, channels, r.count, mode);
  });
}

}  // namespace
}  // namespace lightblend::test
