// Every vector path gives the reference's bytes: over the whole input space of a pixel where it
// is small enough, over sweeps and random runs of every length where it is not, and for the
// aliasing layouts hosts use.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api.h"
#include "compositing/blend.h"
#include "compositing/merge.h"
#include "compositing/paths.h"

namespace lightblend::test {
namespace {

class VectorPath : public ::testing::TestWithParam<const Path*> {
 protected:
  void SetUp() override {
    if (!path().supported()) {
      GTEST_SKIP() << "not supported on this machine";
    }
  }
  const Path& path() const { return *GetParam(); }
  void blend_with(const BlendRun& run, int channels, int mode) const {
    blend_on(path(), run, channels, mode);
  }
  void merge_with(const MergeRun& run, int channels, int mode) const {
    merge_on(path(), run, channels, mode);
  }
};

std::vector<const Path*> vector_paths() {
  const auto all = paths();
  return {all.begin() + 1, all.end()};
}

INSTANTIATE_TEST_SUITE_P(Isas, VectorPath, ::testing::ValuesIn(vector_paths()),
                         [](const auto& param) { return std::string(param.param->name); });

// A grey pixel's result depends on (mask, top, base) alone: all 2^24 of them, in every mode.
TEST_P(VectorPath, BlendEveryGreyPixelInput) {
  Bytes top(65536), base(65536), mask(65536);
  for (int i = 0; i < 65536; ++i) {
    top[i] = static_cast<std::uint8_t>(i);
    base[i] = static_cast<std::uint8_t>(i >> 8);
  }
  for (int mode = 0; mode < 3; ++mode) {
    for (int m = 0; m < 256; ++m) {
      std::fill(mask.begin(), mask.end(), static_cast<std::uint8_t>(m));
      Bytes expected = base, actual = base;
      blend_reference({expected.data(), top.data(), mask.data(), 1, 1, 65536}, 1, mode);
      blend_with({actual.data(), top.data(), mask.data(), 1, 1, 65536}, 1, mode);
      ASSERT_EQ(actual, expected) << "mode " << mode << " mask " << m;
    }
  }
}

// Every (top, base) in each channel of both colour layouts, at a few masks.
TEST_P(VectorPath, BlendEveryColourChannelInput) {
  for (const int stride : {3, 4}) {
    Bytes top(65536 * stride), base(65536 * stride), mask(65536);
    for (int i = 0; i < 65536; ++i) {
      for (int c = 0; c < stride; ++c) {
        top[i * stride + c] = static_cast<std::uint8_t>(i + 85 * c);
        base[i * stride + c] = static_cast<std::uint8_t>((i >> 8) + 101 * c);
      }
      mask[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    }
    for (int mode = 0; mode < 3; ++mode) {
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

// Every (top alpha, base alpha) pair, each as a block of equal alphas (so that the blocks where
// every top alpha is 0 or every base alpha is 255 take their shortcuts) over varied channels,
// among them inputs whose exact mix is halfway between two bytes.
TEST_P(VectorPath, MergeEveryAlphaPair) {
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

struct Layout {
  int channels, pixel_stride;
};

constexpr Layout kLayouts[] = {{1, 1}, {1, 2}, {3, 3}, {3, 4}, {3, 5}};
constexpr int kPlaneStrides[] = {1, 0, 3, -1};

std::vector<int> run_lengths() {
  std::vector<int> lengths;
  for (int n = 0; n <= 67; ++n) {
    lengths.push_back(n);
  }
  for (const int n : {255, 1000, 4097}) {
    lengths.push_back(n);
  }
  return lengths;
}

// Alpha and mask bytes as hosts have them: mostly 0 or 255 with soft edges, or anything.
std::uint8_t plane_byte(std::mt19937& random, bool typical) {
  const auto r = static_cast<std::uint8_t>(random());
  if (!typical) {
    return r;
  }
  return r < 100 ? 0 : r < 220 ? 255 : r;
}

// A plane of `count` bytes at `stride`: a buffer of exactly those bytes, and where the first
// of them lies in it (the last for a negative stride).
struct Plane {
  Bytes bytes;
  int first;
  const std::uint8_t* start() const { return bytes.data() + first; }
};

Plane random_plane(std::mt19937& random, int count, int stride, bool typical) {
  const int span = count == 0 ? 1 : (count - 1) * (stride < 0 ? -stride : stride) + 1;
  Plane plane{Bytes(span), stride < 0 ? span - 1 : 0};
  for (auto& b : plane.bytes) {
    b = plane_byte(random, typical);
  }
  return plane;
}

Bytes random_bytes(std::mt19937& random, std::size_t n) {
  Bytes bytes(n);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

using BlendFn = std::function<void(const BlendRun&, int channels, int mode)>;
using MergeFn = std::function<void(const MergeRun&, int channels, int mode)>;

// Random runs of every layout, plane stride and length against the reference.
void expect_random_blends_match(const BlendFn& blend_under_test) {
  std::mt19937 random(7);
  for (const Layout layout : kLayouts) {
    for (const int mask_stride : kPlaneStrides) {
      for (const int count : run_lengths()) {
        const int mode = static_cast<int>(random() % 3);
        const std::size_t bytes = static_cast<std::size_t>(count) * layout.pixel_stride;
        const Bytes top = random_bytes(random, bytes);
        const Bytes base = random_bytes(random, bytes);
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

void expect_random_merges_match(const MergeFn& merge_under_test) {
  std::mt19937 random(11);
  for (const Layout layout : kLayouts) {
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

TEST_P(VectorPath, BlendRandomRuns) {
  expect_random_blends_match(
      [&](const BlendRun& run, int channels, int mode) { blend_with(run, channels, mode); });
}

TEST_P(VectorPath, MergeRandomRuns) {
  expect_random_merges_match(
      [&](const MergeRun& run, int channels, int mode) { merge_with(run, channels, mode); });
}

// The entry points as a host reaches them: under Wine, the DLL's own build of every path.
TEST(EntryPoints, RandomRunsMatchTheReference) {
  expect_random_blends_match([](const BlendRun& r, int channels, int mode) {
    api().blend(r.base, r.top, r.mask, r.pixel_stride, r.mask_stride, channels, r.count, mode);
  });
  expect_random_merges_match([](const MergeRun& r, int channels, int mode) {
    api().merge(r.out, r.top, r.base, r.top_alpha, r.base_alpha, r.pixel_stride, r.top_alpha_stride,
                r.base_alpha_stride, channels, r.count, mode);
  });
}

// One buffer holds every run and plane of a call; `offsets` place them in it.
struct SharedBlend {
  int top, mask, mask_stride;
};

// Layouts in which the runs and the mask share memory: the results are those of the reference's
// order of reads and writes, whether or not the vector path can take them.
TEST_P(VectorPath, BlendAliasedLayouts) {
  const SharedBlend layouts[] = {
      {0, 3, 4},     // top is base; the mask is the base's fourth bytes
      {0, 600, 1},   // top is base; a separate mask
      {0, 1, 4},     // the mask is each pixel's second channel, written before it is read
      {4, 600, 1},   // top is the base one pixel on
      {-4, 600, 1},  // top is the base one pixel back
      {2, 1, 0},     // top overlaps inside pixels; the mask is one written byte
  };
  std::mt19937 random(3);
  for (const SharedBlend& layout : layouts) {
    for (const int count : {5, 16, 67, 130}) {
      for (int mode = 0; mode < 3; ++mode) {
        const Bytes initial = random_bytes(random, 1400);
        constexpr int kBase = 64;
        const auto run = [&](Bytes& memory) {
          return BlendRun{memory.data() + kBase,
                          memory.data() + kBase + layout.top,
                          memory.data() + kBase + layout.mask,
                          4,
                          layout.mask_stride,
                          count};
        };
        Bytes expected = initial, actual = initial;
        blend_reference(run(expected), 3, mode);
        blend_with(run(actual), 3, mode);
        ASSERT_EQ(actual, expected) << "top +" << layout.top << " mask +" << layout.mask
                                    << " count " << count << " mode " << mode;
      }
    }
  }
}

struct SharedMerge {
  int channels, pixel_stride, out, top, base_alpha, base_alpha_stride;
};

TEST_P(VectorPath, MergeAliasedLayouts) {
  const SharedMerge layouts[] = {
      {3, 4, 0, 800, 3, 4},       // in place, colour: out is base, base alpha its fourth bytes
      {1, 2, 0, 800, 1, 2},       // in place, grey
      {3, 4, 0, 0, 3, 4},         // in place with the top the base too
      {3, 4, 0, -4, 3, 4},        // in place with the top one pixel back: it reads what was written
      {3, 4, 4, 800, 3, 4},       // out one pixel behind base: later pixels read what was written
      {3, 4, 0, 800, 7, 0},       // in place, one base alpha byte for all: pixel 1's, overwritten
      {3, 3, 900, 800, 1000, 1},  // apart
  };
  std::mt19937 random(5);
  for (const SharedMerge& layout : layouts) {
    for (const int count : {5, 16, 67, 130}) {
      for (int mode = 0; mode < 3; ++mode) {
        Bytes initial = random_bytes(random, 2000);
        for (int i = 1100; i < 1100 + count; ++i) {
          initial[i] = plane_byte(random, true);  // the top alpha plane
        }
        constexpr int kBase = 64;
        const auto run = [&](Bytes& memory) {
          std::uint8_t* m = memory.data() + kBase;
          return MergeRun{m + layout.out,
                          m + layout.top,
                          m,
                          memory.data() + 1100,
                          m + layout.base_alpha,
                          layout.pixel_stride,
                          1,
                          layout.base_alpha_stride,
                          count};
        };
        Bytes expected = initial, actual = initial;
        merge_reference(run(expected), layout.channels, mode);
        merge_with(run(actual), layout.channels, mode);
        ASSERT_EQ(actual, expected)
            << "out +" << layout.out << " top +" << layout.top << " base alpha +"
            << layout.base_alpha << " count " << count << " mode " << mode;
      }
    }
  }
}

}  // namespace
}  // namespace lightblend::test
