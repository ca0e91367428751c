// The table of paths: its order, the choice of the fastest, and that each vector path takes the
// layouts hosts use rather than quietly handing them to the reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "api.h"
#include "compositing/modes.h"
#include "compositing/paths.h"
#include "random_data.h"

namespace lightblend::test {
namespace {

TEST(PathTable, TheReferenceFirstThenEachInstructionSetInOrder) {
  const auto all = paths();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0]->isa, Isa::scalar);
  EXPECT_TRUE(all[0]->supported());
  std::set<std::string> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all[i]->isa), i) << all[i]->name;
    EXPECT_TRUE(names.insert(all[i]->name).second) << all[i]->name << " twice";
  }
}

// LIGHTBLEND_EXPECTED_FASTEST_PATH names the path a test run on an emulated processor must choose.
TEST(PathTable, TheFastestIsTheLastSupported) {
  const Path* last_supported = nullptr;
  for (const Path* path : paths()) {
    if (path->supported()) {
      last_supported = path;
    }
  }
  EXPECT_EQ(&fastest_path(), last_supported);
  if (const char* expected = std::getenv("LIGHTBLEND_EXPECTED_FASTEST_PATH")) {
    EXPECT_STREQ(fastest_path().name, expected);
  }
}

// The modes whose kernels have forms for registers of lanes; the others land on the reference
// path alone.
std::vector<std::int32_t> modes_with_lane_forms() {
  std::vector<std::int32_t> modes;
  for (const std::int32_t mode : catalogue_modes()) {
    visit_kernel(mode, [&](auto kernel) {
      if constexpr (HasLaneForms<decltype(kernel)>) {
        modes.push_back(mode);
      }
    });
  }
  return modes;
}

// Where an alpha plane (and blend's mask, the top's plane) lies: a buffer of its own at a
// stride, or the byte after each pixel's channels in the top or base run, at a stride.
struct PlaneAt {
  std::int32_t stride;
  bool in_pixels = false;
};

// A layout, and whether each vector path must take it (a blend that computes part of the run, a
// merge that computes all of it) rather than leave it to the reference: the layouts hosts use
// and the README calls fast are taken, grey pairs with their alphas anywhere among them; grey
// pixels of three bytes are not.
struct TakenLayout {
  std::int32_t channels, pixel_stride;
  PlaneAt top_alpha, base_alpha;
  bool blend_taken, merge_taken;
};

constexpr TakenLayout kTakenLayouts[] = {
    {1, 1, {1}, {1}, true, true},
    {1, 1, {0}, {0}, true, true},
    {1, 1, {3}, {3}, true, true},
    {3, 3, {1}, {1}, true, true},
    {3, 4, {1}, {1}, true, true},
    {3, 4, {4, true}, {4, true}, true, true},
    {3, 4, {0}, {3}, true, true},
    {1, 2, {2, true}, {2, true}, true, true},
    {1, 2, {1}, {1}, true, true},
    {1, 2, {2, true}, {1}, true, true},
    {1, 2, {1}, {2, true}, true, true},
    {1, 2, {0, true}, {0, true}, true, true},
    {1, 2, {1, true}, {1, true}, true, true},
    {1, 2, {3, true}, {3, true}, true, true},
    {1, 3, {1}, {1}, false, false},
    {1, 3, {3, true}, {3, true}, false, false},
    {3, 5, {1}, {1}, false, false},
};

TEST(PathTable, VectorPathsTakeTheLayoutsHostsUse) {
  constexpr std::int32_t kCount = 300;
  // Room for every plane of the table, a stride of 5 at most.
  constexpr std::size_t kBytes = 5 * kCount + 8;
  Random random(23);
  for (const Path* path : paths()) {
    // The AVX-512 tier has forms for a few layouts only (avx512_path_test.cpp).
    if (path->isa == Isa::scalar || !path->supported() || std::string(path->name) == "AVX512") {
      continue;
    }
    for (const TakenLayout& layout : kTakenLayouts) {
      const Bytes top = random.bytes(kBytes);
      const Bytes planes = random.bytes(2 * kBytes);
      for (const std::int32_t mode : modes_with_lane_forms()) {
        SCOPED_TRACE(::testing::Message()
                     << path->name << " path, " << layout.channels << " channels, stride "
                     << layout.pixel_stride << ", alpha strides " << layout.top_alpha.stride
                     << (layout.top_alpha.in_pixels ? " in the pixels" : "") << " and "
                     << layout.base_alpha.stride
                     << (layout.base_alpha.in_pixels ? " in the pixels" : "") << ", mode " << mode);
        Bytes base = random.bytes(kBytes);
        Bytes out(std::size_t{kCount} * (layout.channels + 1));
        const auto plane = [&](const PlaneAt& at, const std::uint8_t* run,
                               std::size_t own) -> const std::uint8_t* {
          return at.in_pixels ? run + layout.channels : planes.data() + own;
        };
        const std::uint8_t* top_alpha = plane(layout.top_alpha, top.data(), 0);
        const std::uint8_t* base_alpha = plane(layout.base_alpha, base.data(), kBytes);
        EXPECT_EQ(path->blend({base.data(), top.data(), top_alpha, layout.pixel_stride,
                               layout.top_alpha.stride, kCount},
                              layout.channels, mode) > 0,
                  layout.blend_taken);
        EXPECT_EQ(path->merge({out.data(), top.data(), base.data(), top_alpha, base_alpha,
                               layout.pixel_stride, layout.top_alpha.stride,
                               layout.base_alpha.stride, kCount},
                              layout.channels, mode),
                  layout.merge_taken);
      }
    }
  }
}

// The chain passes runs shorter than a path's reach by without calling it, so a reach set too
// high leaves pixels a path would take to a slower one, and one set too low costs a call that
// takes nothing.
TEST(PathTable, BlendReachIsTheShortestRunAPathTakes) {
  constexpr std::int32_t kLongest = 300;
  Random random(29);
  const Bytes top = random.bytes(4 * kLongest);
  const Bytes mask = random.bytes(kLongest);
  for (const Path* path : paths()) {
    if (path->isa == Isa::scalar || !path->supported()) {
      continue;
    }
    for (std::int32_t stride = 1; stride <= 4; ++stride) {
      const std::int32_t channels = stride <= 2 ? 1 : 3;
      const std::int32_t reach = path->blend_reach[static_cast<std::size_t>(stride)];
      for (const std::int32_t mode : modes_with_lane_forms()) {
        SCOPED_TRACE(::testing::Message() << path->name << " path, stride " << stride << ", mode "
                                          << mode << ", reach " << reach);
        const auto taken = [&](std::int32_t count) {
          Bytes base = random.bytes(4 * kLongest);
          return path->blend({base.data(), top.data(), mask.data(), stride, 1, count}, channels,
                             mode);
        };
        if (reach == kNoBlendForm) {
          EXPECT_EQ(taken(kLongest), 0);
          continue;
        }
        ASSERT_LE(reach, kLongest);
        EXPECT_GT(taken(reach), 0);
        if (reach > 1) {
          EXPECT_EQ(taken(reach - 1), 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lightblend::test
