// The AVX-512 tier: which layouts it takes and which it leaves to the AVX2 path, and its one form,
// four-byte colour blends, over every input a channel can have.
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

// The tier blends four-byte colour in every mode with a lane form and any mask layout, and
// declines everything else, which goes down the chain.
TEST(Avx512Path, TakesFourByteColourBlendsAlone) {
  const Path* path = avx512_path();
  if (path == nullptr) {
    GTEST_SKIP() << "no AVX-512 path on this machine";
  }
  constexpr std::int32_t kCount = 300;
  std::mt19937 random(29);
  const Bytes top = random_bytes(random, 5 * kCount);
  const Bytes mask = random_bytes(random, 3 * kCount);
  struct Layout {
    std::int32_t channels, pixel_stride;
    const std::uint8_t* mask;
    std::int32_t mask_stride;
    bool taken;
  };
  const Layout layouts[] = {
      {3, 4, mask.data(), 1, true},    {3, 4, mask.data(), 0, true},  {3, 4, mask.data(), 3, true},
      {3, 4, top.data() + 3, 4, true}, {1, 1, mask.data(), 1, false}, {1, 2, mask.data(), 1, false},
      {3, 3, mask.data(), 1, false},   {3, 5, mask.data(), 1, false},
  };
  for (const Layout& layout : layouts) {
    for (const std::int32_t mode : catalogue_modes()) {
      bool has_lane_form = false;
      visit_kernel(mode, [&](auto kernel) { has_lane_form = HasLaneForms<decltype(kernel)>; });
      Bytes base = random_bytes(random, 5 * kCount);
      const std::int32_t done = path->blend(
          {base.data(), top.data(), layout.mask, layout.pixel_stride, layout.mask_stride, kCount},
          layout.channels, mode);
      EXPECT_EQ(done, layout.taken && has_lane_form ? kCount : 0)
          << layout.channels << " channels, stride " << layout.pixel_stride << ", mask stride "
          << layout.mask_stride << ", mode " << mode;
    }
  }
  Bytes out(4 * kCount);
  const Bytes base = random_bytes(random, 4 * kCount);
  EXPECT_FALSE(path->merge(
      {out.data(), top.data(), base.data(), mask.data(), mask.data(), 4, 1, 1, kCount}, 3, 0));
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
  std::mt19937 random(31);
  Bytes top = random_bytes(random, 4 * kPixels), base = random_bytes(random, 4 * kPixels);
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
