#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api.h"
#include "guarded_memory.h"
#include "per_mode.h"
#include "rejected_calls.h"

namespace lightblend::test {
namespace {

std::uint8_t blend_grey(int mode, std::uint8_t top, std::uint8_t base, std::uint8_t mask) {
  api().blend(&base, &top, &mask, 1, 1, 1, 1, mode);
  return base;
}

TEST(Blend, GreyPixels) {
  struct Case {
    int mode;
    std::uint8_t top, base, mask, expected;
  };
  const Case cases[] = {
      {kVivid, 200, 100, 128, 165},  {kLinear, 200, 100, 128, 172}, {kPin, 200, 100, 128, 122},
      {kLinear, 200, 100, 255, 244}, {kVivid, 200, 100, 0, 100},    {kLinear, 200, 100, 0, 100},
      {kPin, 3, 250, 0, 250},        {kPin, 255, 0, 128, 127},  // exact mix 127.498
      {kLinear, 0, 255, 128, 127},                              // exact mix 127.0
      {kVivid, 64, 200, 1, 200},                                // kernel 145
      {kVivid, 1, 0, 255, 0},                                   // raw -32385 clamps to 0, not 255
      {kVivid, 255, 255, 255, 255},                             // raw 65280
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " top " << int{c.top} << " base "
                                      << int{c.base} << " mask " << int{c.mask});
    EXPECT_EQ(blend_grey(c.mode, c.top, c.base, c.mask), c.expected);
  }
}

// A run of pixels, the arguments of the call, and the base afterwards in each mode.
struct RunCase {
  const char* name;
  Bytes base, top, mask;
  std::int32_t pixel_stride, mask_stride, channels, count;
  bool top_is_base;
  PerMode<Bytes> expected;
};

const RunCase kRuns[] = {
    // The fourth bytes stay; mask stride 0 reuses byte 0 (the 0 after it is never used).
    {"colour with a spare byte, one mask byte for all",
     {100, 50, 200, 77, 10, 20, 30, 99},
     {200, 128, 0, 5, 255, 64, 128, 7},
     {128, 0},
     4,
     0,
     3,
     2,
     false,
     {{165, 50, 100, 77, 133, 10, 30, 99},
      {172, 50, 100, 77, 133, 10, 30, 99},
      {122, 50, 100, 77, 132, 20, 30, 99}}},
    // Pixel 0 takes the kernel values (mask 255), pixel 1 the mask-128 mix; the 1 is skipped.
    {"packed colour, mask stride 2",
     {100, 50, 200, 10, 20, 30},
     {200, 128, 0, 255, 64, 128},
     {255, 1, 128},
     3,
     2,
     3,
     2,
     false,
     {{230, 50, 0, 133, 10, 30}, {244, 50, 0, 133, 10, 30}, {144, 50, 0, 132, 20, 30}}},
    // Each pixel's kernel values come from its own channels as they were before the call.
    {"top is the base",
     {100, 200, 30},
     {},
     {255},
     1,
     0,
     1,
     3,
     true,
     {{57, 255, 0}, {44, 255, 0}, {100, 200, 30}}},
};

TEST(Blend, Runs) {
  for (const RunCase& c : kRuns) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.expected.covers_the_catalogue());
    for (const std::int32_t mode : catalogue_modes()) {
      SCOPED_TRACE(mode);
      Bytes base = c.base;
      const std::uint8_t* top = c.top_is_base ? base.data() : c.top.data();
      api().blend(base.data(), top, c.mask.data(), c.pixel_stride, c.mask_stride, c.channels,
                  c.count, mode);
      EXPECT_EQ(base, c.expected[mode]);
    }
  }
}

// Every argument combination that must do nothing is called with all three buffers in an
// inaccessible page: any read or write ends the test program.
TEST(Blend, RejectedArgumentsTouchNoBuffer) {
  GuardedPages pages(0);
  std::uint8_t* nowhere = pages.inaccessible();
  for (const RejectedCall& c : kRejectedCalls) {
    SCOPED_TRACE(::testing::Message() << c);
    api().blend(nowhere, nowhere, nowhere, c.pixel_stride, 1, c.channels, c.count, c.mode);
  }
}

}  // namespace
}  // namespace lightblend::test
