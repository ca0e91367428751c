// The AVX-512 tier: which layouts it takes and which it leaves to the AVX2 path, and its blend
// over every input a channel can have. Its merge is held to the reference by the merge tests of
// every path, which cover every alpha pair at stride 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "api.h"
#include "compositing/blend.h"
#include "compositing/modes.h"
#include "compositing/paths.h"
#include "random_data.h"

namespace lightblend::test {
namespace {

// The AVX-512 path where the build has it and this machine runs it; null elsewhere.
const Path* avx512_path() {
  for (const Path* path : paths()) {
    if (std::string(path->name) == "AVX512") {
      return path->supported() ? path : nullptr;
    }
  }
  return nullptr;
}

// Which paths the suite's per-path tests run here: a machine without a tier skips its tests, so
// the log says what was covered.
TEST(PathTable, NamesThePathsThisMachineRuns) {
  std::string supported;
  for (const Path* path : paths()) {
    if (path->supported()) {
      supported += std::string(supported.empty() ? "" : ", ") + path->name;
    }
  }
  std::printf("paths run on this machine: %s; the fastest: %s\n", supported.c_str(),
              fastest_path().name);
}

// The tier blends and merges four-byte colour in every mode with a lane form and any plane
// layout, and declines everything else, which goes down the chain: other pixel formats, and
// merges shorter than its block.
TEST(Avx512Path, TakesFourByteColourAlone) {
  const Path* path = avx512_path();
  if (path == nullptr) {
    GTEST_SKIP() << "no AVX-512 path on this machine";
  }
  constexpr std::int32_t kCount = 300;
  Random random(29);
  const Bytes top = random.bytes(5 * kCount);
  const Bytes planes = random.bytes(3 * kCount);
  struct Layout {
    std::int32_t channels, pixel_stride, count;
    const std::uint8_t* plane;  // the mask, and both alphas
    std::int32_t plane_stride;
    bool taken;
  };
  const Layout layouts[] = {
      {3, 4, kCount, planes.data(), 1, true},  {3, 4, kCount, planes.data(), 0, true},
      {3, 4, kCount, planes.data(), 3, true},  {3, 4, kCount, top.data() + 3, 4, true},
      {3, 4, 16, planes.data(), 1, true},      {1, 1, kCount, planes.data(), 1, false},
      {1, 2, kCount, planes.data(), 1, false}, {3, 3, kCount, planes.data(), 1, false},
      {3, 5, kCount, planes.data(), 1, false},
  };
  for (const Layout& l : layouts) {
    for (const std::int32_t mode : catalogue_modes()) {
      SCOPED_TRACE(::testing::Message()
                   << l.channels << " channels, stride " << l.pixel_stride << ", " << l.count
                   << " px, plane stride " << l.plane_stride << ", mode " << mode);
      bool has_lane_form = false;
      visit_kernel(mode, [&](auto kernel) { has_lane_form = HasLaneForms<decltype(kernel)>; });
      const bool taken = l.taken && has_lane_form;
      Bytes base = random.bytes(5 * kCount);
      EXPECT_EQ(
          path->blend({base.data(), top.data(), l.plane, l.pixel_stride, l.plane_stride, l.count},
                      l.channels, mode),
          taken ? l.count : 0);
      Bytes out(4 * kCount);
      EXPECT_EQ(path->merge({out.data(), top.data(), base.data(), l.plane, l.plane, l.pixel_stride,
                             l.plane_stride, l.plane_stride, l.count},
                            l.channels, mode),
                taken);
    }
  }
  Bytes base = random.bytes(4 * kCount), out(4 * kCount);
  EXPECT_FALSE(path->merge(
      {out.data(), top.data(), base.data(), planes.data(), planes.data(), 4, 1, 1, 15}, 3, 0));
}

// Every (mask, top, base) in every channel, in every mode: each mask value over pixels whose
// three channels each take all 2^16 (top, base) pairs, in one long run and in runs of 61 pixels,
// whose last block is cut short. The fourth bytes are random and must stay as they were.
TEST(Avx512Path, BlendsEveryColourInputAsTheReference) {
  const Path* path = avx512_path();
  if (path == nullptr) {
    GTEST_SKIP() << "no AVX-512 path on this machine";
  }
  constexpr int kPixels = 65536;
  Random random(31);
  Bytes top = random.bytes(4 * kPixels), base = random.bytes(4 * kPixels);
  for (int i = 0; i < kPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      top[4 * i + c] = static_cast<std::uint8_t>(i + 85 * c);
      base[4 * i + c] = static_cast<std::uint8_t>((i >> 8) + 101 * c);
    }
  }
  for (const std::int32_t mode : catalogue_modes()) {
    for (int m = 0; m < 256; ++m) {
      const std::uint8_t mask = static_cast<std::uint8_t>(m);
      Bytes expected = base;
      blend_reference({expected.data(), top.data(), &mask, 4, 0, kPixels}, 3, mode);
      for (const int run_length : {kPixels, 61}) {
        Bytes actual = base;
        for (int first = 0; first < kPixels; first += run_length) {
          const int count = std::min(run_length, kPixels - first);
          blend_on(*path, {actual.data() + 4 * first, top.data() + 4 * first, &mask, 4, 0, count},
                   3, mode);
        }
        ASSERT_EQ(actual, expected)
            << "runs of " << run_length << " mode " << mode << " mask " << m;
      }
    }
  }
}

}  // namespace
}  // namespace lightblend::test
