// Every vector path merges to the reference's bytes: over every pair of alpha bytes with varied
// channels, among them inputs whose exact mix is halfway between two bytes, and over random runs
// of every pixel shape, plane layout and length.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "compositing/merge_integers.h"
#include "compositing/modes.h"
#include "vector_paths.h"

namespace lightblend::test {
namespace {

// Its own suite, so that the blend tests' instantiation of VectorPath does not run these too.
class MergePath : public VectorPath {};

INSTANTIATE_TEST_SUITE_P(Isas, MergePath, ::testing::ValuesIn(vector_paths()),
                         [](const auto& param) { return std::string(param.param->name); });
// A build for a processor without a vector path has none to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MergePath);

// How the runs and planes of a merge lie: the alphas in planes of their own, or interleaved,
// each the byte after a pixel's channels; the output a run of its own, or in place over the
// base (pixels of channels + 1 bytes).
struct MergeShape {
  int channels, pixel_stride;
  bool interleaved, in_place;
};

std::ostream& operator<<(std::ostream& out, const MergeShape& shape) {
  return out << "channels " << shape.channels << " stride " << shape.pixel_stride
             << (shape.interleaved ? " interleaved" : "") << (shape.in_place ? " in place" : "");
}

constexpr MergeShape kMergeShapes[] = {
    {1, 1, false, false}, {1, 2, false, false}, {1, 2, false, true},  {1, 2, true, false},
    {1, 2, true, true},   {3, 3, false, false}, {3, 4, false, false}, {3, 4, true, false},
    {3, 4, true, true},   {3, 5, false, false},
};

using MergeFn = std::function<void(const MergeRun&, int channels, int mode)>;

// A merge's inputs in the layout of a shape. Interleaved alphas are bytes of the runs; planes
// of their own are used otherwise, the top one at any stride.
struct MergeInputs {
  MergeShape shape;
  int count;
  Bytes top, base;
  Plane top_alpha{{0}, 0}, base_alpha{{0}, 0};
  int top_alpha_stride = 1;

  // Runs of at least one pixel, so that an empty run still has addresses for its alphas.
  MergeInputs(const MergeShape& s, int n)
      : shape(s),
        count(n),
        top(static_cast<std::size_t>(n == 0 ? 1 : n) * s.pixel_stride),
        base(static_cast<std::size_t>(n == 0 ? 1 : n) * s.pixel_stride) {}

  void set_alphas(int pixel, std::uint8_t ta, std::uint8_t ba) {
    if (shape.interleaved) {
      top[pixel * shape.pixel_stride + shape.channels] = ta;
      base[pixel * shape.pixel_stride + shape.channels] = ba;
    } else {
      top_alpha.bytes[pixel] = ta;
      base_alpha.bytes[pixel] = ba;
    }
  }

  // The output bytes of the merge: a run of their own, or the base run merged in place.
  Bytes merged(const MergeFn& merge, int mode) const {
    Bytes base_copy = base;
    Bytes out(static_cast<std::size_t>(count) * (shape.channels + 1), 0xEE);
    const int stride = shape.pixel_stride;
    const MergeRun run = shape.interleaved
                             ? MergeRun{shape.in_place ? base_copy.data() : out.data(),
                                        top.data(),
                                        base_copy.data(),
                                        top.data() + shape.channels,
                                        base_copy.data() + shape.channels,
                                        stride,
                                        stride,
                                        stride,
                                        count}
                             : MergeRun{shape.in_place ? base_copy.data() : out.data(),
                                        top.data(),
                                        base_copy.data(),
                                        top_alpha.start(),
                                        base_alpha.start(),
                                        stride,
                                        top_alpha_stride,
                                        1,
                                        count};
    merge(run, shape.channels, mode);
    return shape.in_place ? base_copy : out;
  }
};

const MergeFn kReference = [](const MergeRun& run, int channels, int mode) {
  merge_reference(run, channels, mode);
};

// For a top alpha ta of 1 or more, the mix of kernel value k, top t and base b is exactly
// num / den; it is a half when 2 * num is an odd multiple of den.
struct ExactMix {
  std::int64_t num, den;

  ExactMix(int ta, int ba, int k, int t, int b)
      : num(std::int64_t{ta} * ba * k + std::int64_t{ta} * (255 - ba) * t +
            std::int64_t{255 - ta} * ba * b),
        den(255 * (ta + ba) - ta * ba) {}

  bool is_half() const { return (2 * num) % (2 * den) == den; }
  std::int64_t rounded_down() const { return num / den; }
};

// The inputs of a run whose exact mix is a half, and which way the reference rounded them: the
// double sequence decides, and the vector paths must follow it in both directions.
struct HalvesSeen {
  int rounded_up = 0, rounded_down = 0;

  void count(const MergeInputs& in, const Bytes& expected, int mode) {
    const int n = in.shape.channels;
    for (int i = 0; i < in.count; ++i) {
      const std::uint8_t* t = &in.top[i * in.shape.pixel_stride];
      const std::uint8_t* b = &in.base[i * in.shape.pixel_stride];
      const int ta = in.shape.interleaved ? t[n] : in.top_alpha.bytes[i];
      const int ba = in.shape.interleaved ? b[n] : in.base_alpha.bytes[i];
      for (int c = 0; ta != 0 && c < n; ++c) {
        int k = 0;
        visit_kernel(mode, [&](auto kernel) { k = static_cast<int>(kernel(t[c], b[c])); });
        const ExactMix mix(ta, ba, k, t[c], b[c]);
        if (mix.is_half()) {
          (expected[i * (n + 1) + c] == mix.rounded_down() ? rounded_down : rounded_up) += 1;
        }
      }
    }
  }
};

// Whether the mode's kernel value for a top of 128 is the base itself, as it is in the modes
// with a neutral top value.
bool top_128_keeps_the_base(std::int32_t mode) {
  bool keeps = true;
  visit_kernel(mode, [&](auto kernel) {
    for (int b = 0; b < 256; ++b) {
      keeps = keeps && kernel(128, static_cast<std::uint8_t>(b)) == b;
    }
  });
  return keeps;
}

// Where top 128 makes every kernel value the base, the mix is a half for the bases that make
// 2 * (255 * ba * b + 128 * ta * (255 - ba)) an odd multiple of den; listed for every pair.
const std::vector<std::vector<std::uint8_t>>& halfway_bases() {
  static const auto bases = [] {
    std::vector<std::vector<std::uint8_t>> all(65536);
    for (int ta = 1; ta < 256; ++ta) {
      for (int ba = 0; ba < 256; ++ba) {
        for (int b = 0; b < 256; ++b) {
          if (ExactMix(ta, ba, b, 128, b).is_half()) {
            all[ba << 8 | ta].push_back(static_cast<std::uint8_t>(b));
          }
        }
      }
    }
    return all;
  }();
  return bases;
}

// The shapes the vector paths have block forms for.
constexpr MergeShape kBlockShapes[] = {
    {1, 1, false, false}, {1, 2, false, false}, {1, 2, false, true},  {1, 2, true, false},
    {1, 2, true, true},   {3, 3, false, false}, {3, 4, false, false}, {3, 4, true, true},
};

// Every (top alpha, base alpha) pair, each for a stretch of pixels (so that the blocks where
// every top alpha is 0, or every base alpha 0 or 255, take their shortcuts), with random
// channels and, where the pair has any, channels whose exact mix is a half. The inputs and the
// reference's bytes are made once for all paths and for the integer form of short runs.
TEST(MergePaths, EveryAlphaPairOnEveryPath) {
  constexpr int kPerPair = 16;
  constexpr int kPixels = 65536 * kPerPair;
  for (const MergeShape& shape : kBlockShapes) {
    MergeInputs in(shape, kPixels);
    if (!shape.interleaved) {
      in.top_alpha = {Bytes(kPixels), 0};
      in.base_alpha = {Bytes(kPixels), 0};
    }
    Random random(shape.pixel_stride);
    for (auto* run : {&in.top, &in.base}) {
      *run = random.bytes(run->size());
    }
    for (int pair = 0; pair < 65536; ++pair) {
      const std::vector<std::uint8_t>& halves = halfway_bases()[pair];
      for (int j = 0; j < kPerPair; ++j) {
        const int i = pair * kPerPair + j;
        in.set_alphas(i, static_cast<std::uint8_t>(pair), static_cast<std::uint8_t>(pair >> 8));
        for (int c = 0; !halves.empty() && j % 2 == 0 && c < shape.channels; ++c) {
          in.top[i * shape.pixel_stride + c] = 128;
          in.base[i * shape.pixel_stride + c] = halves[(j / 2 + 5 * c) % halves.size()];
        }
      }
    }
    for (const std::int32_t mode : catalogue_modes()) {
      SCOPED_TRACE(::testing::Message() << shape << " mode " << mode);
      const Bytes expected = in.merged(kReference, mode);
      if (top_128_keeps_the_base(mode)) {
        HalvesSeen halves;
        halves.count(in, expected, mode);
        EXPECT_GT(halves.rounded_up, 1000);
        EXPECT_GT(halves.rounded_down, 1000);
      }
      for (const Path* path : vector_paths()) {
        if (path->supported()) {
          const Bytes actual = in.merged(
              [&](const MergeRun& run, int channels, int m) { merge_on(*path, run, channels, m); },
              mode);
          ASSERT_EQ(actual, expected) << "on the " << path->name << " path";
        }
      }
      ASSERT_EQ(in.merged(merge_in_integers, mode), expected) << "in integers";
    }
  }
}

void expect_random_merges_match(const MergeFn& merge_under_test) {
  Random random(11);
  for (const MergeShape& shape : kMergeShapes) {
    for (const int alpha_stride : kPlaneStrides) {
      if (shape.interleaved && alpha_stride != 1) {
        continue;
      }
      for (const int count : run_lengths()) {
        const int mode = static_cast<int>(random() % static_cast<unsigned>(mode_count));
        const bool typical = count % 2 == 0;
        MergeInputs in(shape, count);
        in.top = random.bytes(in.top.size());
        in.base = random.bytes(in.base.size());
        if (shape.interleaved) {
          for (int i = 0; i < count; ++i) {
            in.set_alphas(i, random.plane_byte(typical), random.plane_byte(typical));
          }
        } else {
          in.top_alpha = random_plane(random, count, alpha_stride, typical);
          in.base_alpha = random_plane(random, count, 1, typical);
          in.top_alpha_stride = alpha_stride;
        }
        ASSERT_EQ(in.merged(merge_under_test, mode), in.merged(kReference, mode))
            << shape << " alpha stride " << alpha_stride << " count " << count << " mode " << mode;
      }
    }
  }
}

TEST_P(MergePath, RandomRuns) {
  expect_random_merges_match(
      [&](const MergeRun& run, int channels, int mode) { merge_with(run, channels, mode); });
}

// The integer form serves any layout and overlap, not only the short runs the entry points give it.
TEST(MergeInIntegers, RandomRunsMatchTheReference) {
  expect_random_merges_match(merge_in_integers);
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
