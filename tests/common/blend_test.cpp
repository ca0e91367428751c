#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "api.h"
#include "guarded_memory.h"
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

// Colour pixels with a fourth byte, one mask byte for the whole run.
TEST(Blend, ColourStrideFourKeepsTheFourthByteAndReusesMaskByteZero) {
  const Bytes top = {200, 128, 0, 5, 255, 64, 128, 7};
  const std::uint8_t mask[] = {128, 0};  // the 0 must never be used
  const std::array<Bytes, 3> expected = {
      Bytes{165, 50, 100, 77, 133, 10, 30, 99},
      Bytes{172, 50, 100, 77, 133, 10, 30, 99},
      Bytes{122, 50, 100, 77, 132, 20, 30, 99},
  };
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    Bytes base = {100, 50, 200, 77, 10, 20, 30, 99};
    api().blend(base.data(), top.data(), mask, 4, 0, 3, 2, mode);
    EXPECT_EQ(base, expected[mode]);
  }
}

TEST(Blend, ColourWithoutSpareByteAndMaskStrideTwo) {
  const Bytes top = {200, 128, 0, 255, 64, 128};
  const std::uint8_t mask[] = {255, 1, 128};
  Bytes base = {100, 50, 200, 10, 20, 30};
  api().blend(base.data(), top.data(), mask, 3, 2, 3, 2, kLinear);
  // Pixel 0 takes the kernel values; pixel 1 the mask-128 mix.
  EXPECT_EQ(base, (Bytes{244, 50, 0, 133, 10, 30}));
}

// Each pixel's kernel values come from its own channels as they were before the call.
TEST(Blend, TopRunIsTheBaseRun) {
  const std::array<Bytes, 3> expected = {Bytes{57, 255, 0}, Bytes{44, 255, 0}, Bytes{100, 200, 30}};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    Bytes run = {100, 200, 30};
    const std::uint8_t mask = 255;
    api().blend(run.data(), run.data(), &mask, 1, 0, 1, 3, mode);
    EXPECT_EQ(run, expected[mode]);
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
