#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "api.h"
#include "guarded_memory.h"
#include "implementations.h"
#include "per_mode.h"
#include "rejected_calls.h"

namespace lightblend::test {
namespace {

struct Merged {
  int value, alpha;
  bool operator==(const Merged&) const = default;
};

Merged merge_grey(int mode, std::uint8_t top, std::uint8_t base, std::uint8_t ta, std::uint8_t ba) {
  std::uint8_t out[2] = {0xEE, 0xEE};
  api().merge(out, &top, &base, &ta, &ba, 1, 1, 1, 1, 1, mode);
  return {out[0], out[1]};
}

// Grey top 200 over base 100: kernel values 230 (Vivid), 244 (Linear), 144 (Pin).
TEST(Merge, GreyPixelAtAlphaCorners) {
  struct Case {
    std::uint8_t ta, ba;
    PerMode<Merged> expected;
  };
  const Case cases[] = {
      {0, 77, {{100, 77}, {100, 77}, {100, 77}}},
      {0, 0, {{100, 0}, {100, 0}, {100, 0}}},
      {255, 255, {{230, 255}, {244, 255}, {144, 255}}},
      {255, 0, {{200, 255}, {200, 255}, {200, 255}}},
      {1, 0, {{200, 1}, {200, 1}, {200, 1}}},
      {128, 0, {{200, 128}, {200, 128}, {200, 128}}},
      {128, 128, {{177, 191}, {181, 191}, {148, 191}}},
      {128, 255, {{165, 255}, {172, 255}, {122, 255}}},
      {255, 128, {{215, 255}, {222, 255}, {172, 255}}},
      {1, 255, {{101, 255}, {101, 255}, {100, 255}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.expected.covers_the_catalogue());
    for (const std::int32_t mode : catalogue_modes()) {
      EXPECT_EQ(merge_grey(mode, 200, 100, c.ta, c.ba), c.expected[mode])
          << "ta " << int{c.ta} << " ba " << int{c.ba} << " mode " << mode;
    }
  }
}

// Inputs whose exact mix lies halfway between two bytes: the double evaluation in its defined
// order decides, once down and once up. x87 intermediates or a regrouped formula change these.
// Top 128 over base 0 has the kernel value 0 in these three modes.
TEST(Merge, HalfwayCasesFollowTheDoubleEvaluation) {
  for (const int mode : {kVivid, kLinear, kPin}) {
    EXPECT_EQ(merge_grey(mode, 128, 0, 4, 204), (Merged{0, 204})) << mode;
    EXPECT_EQ(merge_grey(mode, 128, 0, 2, 170), (Merged{1, 170})) << mode;
  }
  EXPECT_EQ(merge_grey(kVivid, 68, 217, 238, 210), (Merged{166, 252}));
}

TEST(Merge, OutputAlpha) {
  struct Case {
    std::uint8_t ta, ba, alpha;
  };
  for (const Case c : {Case{1, 1, 1}, Case{2, 2, 3}, Case{64, 64, 111}, Case{128, 128, 191},
                       Case{100, 200, 221}, Case{200, 100, 221}}) {
    EXPECT_EQ(merge_grey(kPin, 9, 9, c.ta, c.ba).alpha, c.alpha) << int{c.ta} << " " << int{c.ba};
  }
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(merge_grey(kPin, 9, 9, 255, x).alpha, 255) << x;
    if (x > 0) {
      EXPECT_EQ(merge_grey(kPin, 9, 9, x, 255).alpha, 255) << x;
    }
  }
}

// A transparent top copies the base pixel and its alpha, whatever the base alpha, 0 included,
// where the weights would otherwise divide by a coverage of 0.
TEST(Merge, TransparentTopCopiesTheBase) {
  const std::uint8_t top[] = {250, 1, 128};
  const std::uint8_t base[] = {7, 99, 254};
  const std::uint8_t ta = 0;
  for (int ba = 0; ba < 256; ++ba) {
    const auto base_alpha = static_cast<std::uint8_t>(ba);
    for (const std::int32_t mode : catalogue_modes()) {
      Bytes out(4, 0xEE);
      api().merge(out.data(), top, base, &ta, &base_alpha, 3, 0, 0, 3, 1, mode);
      ASSERT_EQ(out, (Bytes{7, 99, 254, base_alpha})) << "ba " << ba << " mode " << mode;
    }
  }
}

// A run of pixels with its alpha planes, the arguments of the call, and the output in each mode.
struct RunCase {
  const char* name;
  Bytes top, base, top_alpha, base_alpha;
  std::int32_t pixel_stride, top_alpha_stride, base_alpha_stride, channels, count;
  PerMode<Bytes> expected;
};

const RunCase kRuns[] = {
    {"one colour pixel",
     {10, 250, 128},
     {240, 5, 128},
     {200},
     {60},
     3,
     1,
     1,
     3,
     1,
     {{36, 205, 128, 212}, {23, 235, 128, 212}, {26, 234, 128, 212}}},
    // Colour with a spare byte in, packed 4-byte pixels out; the fourth input bytes never reach
    // the output. The second pixel has a transparent top, and its base alpha is the third byte
    // of a stride-2 plane.
    {"colour with a spare byte",
     {200, 128, 0, 5, 255, 64, 128, 7},
     {100, 50, 200, 77, 10, 20, 30, 99},
     {255, 0},
     {128, 238, 60},
     4,
     1,
     2,
     3,
     2,
     {{215, 89, 0, 255, 10, 20, 30, 60},
      {222, 89, 0, 255, 10, 20, 30, 60},
      {172, 89, 0, 255, 10, 20, 30, 60}}},
    {"grey, alpha strides 0 and 2",
     {200, 200, 200},
     {100, 100, 100},
     {128},
     {255, 9, 0, 9, 128},
     1,
     0,
     2,
     1,
     3,
     {{165, 255, 200, 128, 177, 191},
      {172, 255, 200, 128, 181, 191},
      {122, 255, 200, 128, 148, 191}}},
    {"packed colour still packs four bytes a pixel",
     {200, 128, 0, 255, 64, 128},
     {100, 50, 200, 10, 20, 30},
     {128, 128},
     {128, 128},
     3,
     1,
     1,
     3,
     2,
     {{177, 76, 66, 191, 174, 28, 63, 191},
      {181, 76, 66, 191, 174, 28, 63, 191},
      {148, 76, 66, 191, 173, 35, 63, 191}}},
};

TEST(Merge, Runs) {
  for (const RunCase& c : kRuns) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.expected.covers_the_catalogue());
    for (const std::int32_t mode : catalogue_modes()) {
      SCOPED_TRACE(mode);
      Bytes out(static_cast<std::size_t>(c.count * (c.channels + 1)), 0xEE);
      api().merge(out.data(), c.top.data(), c.base.data(), c.top_alpha.data(), c.base_alpha.data(),
                  c.pixel_stride, c.top_alpha_stride, c.base_alpha_stride, c.channels, c.count,
                  mode);
      EXPECT_EQ(out, c.expected[mode]);
    }
  }
}

// `out` is `base`, with the base alpha interleaved in it: every byte of a pixel is read before
// the output byte at its place is written, so the result equals a separate output run.
TEST(Merge, InPlaceInterleavedEqualsSeparateOutput) {
  for (const int channels : {1, 3}) {
    const int stride = channels + 1;
    const int count = 64;
    Bytes top(count * stride), base(count * stride), top_alpha(count);
    for (int i = 0; i < count * stride; ++i) {
      top[i] = static_cast<std::uint8_t>(i * 37 + 11);
      base[i] = static_cast<std::uint8_t>(i * 91 + 200);
    }
    for (int i = 0; i < count; ++i) {
      top_alpha[i] = static_cast<std::uint8_t>(i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : i * 53);
      base[i * stride + channels] = static_cast<std::uint8_t>(i % 8 == 0 ? 0 : i * 29);
    }
    for (const std::int32_t mode : catalogue_modes()) {
      SCOPED_TRACE(::testing::Message() << "channels " << channels << " mode " << mode);
      Bytes separate(count * stride, 0xEE);
      api().merge(separate.data(), top.data(), base.data(), top_alpha.data(),
                  base.data() + channels, stride, 1, stride, channels, count, mode);
      Bytes in_place = base;
      api().merge(in_place.data(), top.data(), in_place.data(), top_alpha.data(),
                  in_place.data() + channels, stride, 1, stride, channels, count, mode);
      EXPECT_EQ(in_place, separate);
    }
  }
}

// Every pair of alpha bytes, each with channel values that include halfway cases and values
// that vary with the pair, as the model gives them.
TEST(Merge, EveryAlphaPairMatchesTheModel) {
  for (int ta = 0; ta < 256; ++ta) {
    for (int ba = 0; ba < 256; ++ba) {
      const std::uint8_t top[] = {200, 128, 68, static_cast<std::uint8_t>(ta * 7 + ba * 3)};
      const std::uint8_t base[] = {100, 0, 217, static_cast<std::uint8_t>(ta * 5 + ba * 11 + 1)};
      const auto top_alpha = static_cast<std::uint8_t>(ta);
      const auto base_alpha = static_cast<std::uint8_t>(ba);
      for (const std::int32_t mode : catalogue_modes()) {
        std::uint8_t out[8], expected[8];
        api().merge(out, top, base, &top_alpha, &base_alpha, 1, 0, 0, 1, 4, mode);
        model_implementation().merge(expected, top, base, &top_alpha, &base_alpha, 1, 0, 0, 1, 4,
                                     mode);
        ASSERT_EQ(Bytes(out, out + 8), Bytes(expected, expected + 8))
            << "ta " << ta << " ba " << ba << " mode " << mode;
      }
    }
  }
}

TEST(Merge, RejectedArgumentsTouchNoBuffer) {
  GuardedPages pages(0);
  std::uint8_t* nowhere = pages.inaccessible();
  for (const RejectedCall& c : kRejectedCalls) {
    SCOPED_TRACE(::testing::Message() << c);
    api().merge(nowhere, nowhere, nowhere, nowhere, nowhere, c.pixel_stride, 1, 1, c.channels,
                c.count, c.mode);
  }
}

}  // namespace
}  // namespace lightblend::test
