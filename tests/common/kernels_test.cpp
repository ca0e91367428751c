#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "compositing/kernels.h"
#include "compositing/mixes.h"

namespace lightblend {
namespace {

constexpr int kTops[] = {0, 1, 2, 64, 127, 128, 129, 192, 254, 255};
constexpr int kBases[] = {0, 1, 128, 200, 253, 254, 255};

// Kernel values by top (rows) and base (columns) at the sample points above.
constexpr int kVividLight[10][7] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 127, 255},
    {0, 0, 0, 0, 127, 191, 255},
    {0, 0, 1, 145, 251, 253, 255},
    {0, 0, 127, 200, 253, 254, 255},
    {0, 1, 128, 200, 253, 254, 255},
    {0, 1, 129, 202, 255, 255, 255},
    {0, 2, 255, 255, 255, 255, 255},
    {0, 85, 255, 255, 255, 255, 255},
    {0, 255, 255, 255, 255, 255, 255},
};
constexpr int kLinearLight[10][7] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1},
    {0, 0, 0, 0, 1, 2, 3},
    {0, 0, 0, 72, 125, 126, 127},
    {0, 0, 126, 198, 251, 252, 253},
    {0, 1, 128, 200, 253, 254, 255},
    {2, 3, 130, 202, 255, 255, 255},
    {128, 129, 255, 255, 255, 255, 255},
    {252, 253, 255, 255, 255, 255, 255},
    {254, 255, 255, 255, 255, 255, 255},
};
constexpr int kPinLight[10][7] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 2, 2, 2, 2},
    {0, 1, 4, 4, 4, 4, 4},
    {0, 1, 128, 128, 128, 128, 128},
    {0, 1, 128, 200, 253, 254, 254},
    {0, 1, 128, 200, 253, 254, 255},
    {2, 2, 128, 200, 253, 254, 255},
    {128, 128, 128, 200, 253, 254, 255},
    {252, 252, 252, 252, 253, 254, 255},
    {254, 254, 254, 254, 254, 254, 255},
};

template <class Kernel>
void expect_table(Kernel kernel, const int (&table)[10][7]) {
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 7; ++col) {
      EXPECT_EQ(kernel(kTops[row], kBases[col]), table[row][col])
          << "top " << kTops[row] << " base " << kBases[col];
    }
  }
}

TEST(Kernels, ReferenceTables) {
  expect_table(vivid_light, kVividLight);
  expect_table(linear_light, kLinearLight);
  expect_table(pin_light, kPinLight);
}

// Whole rows at the tops where each kernel changes branch, and the range of every kernel value.
TEST(Kernels, SpecialRowsAndRange) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(vivid_light(0, b), 0.0);
    EXPECT_EQ(vivid_light(128, b), b);
    EXPECT_EQ(vivid_light(255, b), b == 0 ? 0.0 : 255.0);
    EXPECT_EQ(linear_light(128, b), b);
    EXPECT_EQ(linear_light(127, b), b < 2 ? 0 : b - 2);
    EXPECT_EQ(pin_light(0, b), 0.0);
    EXPECT_EQ(pin_light(128, b), b);
    EXPECT_EQ(pin_light(127, b), b < 254 ? b : 254);
    EXPECT_EQ(pin_light(255, b), b < 254 ? 254 : b);
    for (int t = 0; t < 256; ++t) {
      for (const double k : {vivid_light(t, b), linear_light(t, b), pin_light(t, b)}) {
        ASSERT_TRUE(k >= 0.0 && k <= 255.0 && k == static_cast<int>(k)) << t << " " << b;
      }
    }
  }
}

TEST(Kernels, ClampAndRound) {
  EXPECT_EQ(clamp_channel(-32385.0), 0.0);
  EXPECT_EQ(clamp_channel(-0.5), 0.0);
  EXPECT_EQ(clamp_channel(254.0), 254.0);
  EXPECT_EQ(clamp_channel(255.0), 255.0);
  EXPECT_EQ(clamp_channel(65280.0), 255.0);
  struct Case {
    double x;
    int expected;
  };
  // The last case is the largest double below 0.5: adding 0.5 rounds to 1.0 before the
  // truncation, and the definition keeps that.
  for (const Case c : {Case{0.0, 0}, Case{0.49, 0}, Case{0.5, 1}, Case{2.5, 3}, Case{127.498, 127},
                       Case{254.5, 255}, Case{255.0, 255}, Case{0.49999999999999994, 1}}) {
    EXPECT_EQ(round_to_channel(c.x), c.expected) << c.x;
  }
}

// The mask mix in doubles equals its integer form for every mask, kernel value and base, which
// is what lets the faster paths use integer arithmetic.
TEST(MaskedMix, IntegerFormEqualsTheDefinitionEverywhere) {
  int mismatches = 0;
  for (int m = 0; m < 256; ++m) {
    for (int k = 0; k < 256; ++k) {
      for (int b = 0; b < 256; ++b) {
        mismatches += masked_mix(m, k, b) != masked_mix_in_integers(m, k, b);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(masked_mix(0, 200, 37), 37);
  EXPECT_EQ(masked_mix(255, 200, 37), 200);
}

}  // namespace
}  // namespace lightblend

namespace lightblend {
namespace {

// Where the base is opaque, the alpha mix is the masked mix with the top alpha as the mask, and
// the top channel does not matter: the vector paths take that shortcut for such blocks.
TEST(AlphaMix, OpaqueBaseIsTheMaskedMix) {
  for (int ta = 1; ta < 256; ++ta) {
    const AlphaWeights<double> weights = alpha_weights(static_cast<double>(ta), 255.0);
    EXPECT_EQ(output_alpha(ta, 255), 255);
    for (int k = 0; k < 256; ++k) {
      for (int b = 0; b < 256; ++b) {
        const std::uint8_t masked = masked_mix(ta, k, b);
        ASSERT_EQ(alpha_mix(weights, k, 0, b), masked) << ta << " " << k << " " << b;
        ASSERT_EQ(alpha_mix(weights, k, 255, b), masked) << ta << " " << k << " " << b;
      }
    }
  }
}

// Over a transparent base the alpha mix is the top channel itself, whatever the kernel value
// and the base: the other shortcut of the vector paths.
TEST(AlphaMix, TransparentBaseIsTheTop) {
  for (int ta = 1; ta < 256; ++ta) {
    const AlphaWeights<double> weights = alpha_weights(static_cast<double>(ta), 0.0);
    EXPECT_EQ(output_alpha(ta, 0), ta);
    for (int t = 0; t < 256; ++t) {
      for (const int other : {0, 1, 127, 254, 255}) {
        ASSERT_EQ(alpha_mix(weights, other, t, 255 - other), t) << ta << " " << t;
      }
    }
  }
}

// The vector merge forms u and v without dividing; at run time as at compile time, the bits
// are those of the quotient.
TEST(AlphaMix, CoverageOfEveryByteIsItsQuotient) {
  for (int byte = 0; byte < 256; ++byte) {
    volatile double value = byte;  // computed here, not folded by the compiler
    const double quotient = value / 255.0;
    const double coverage = coverage_of_byte(static_cast<double>(value));
    EXPECT_EQ(std::memcmp(&coverage, &quotient, sizeof quotient), 0) << byte;
  }
}

}  // namespace
}  // namespace lightblend
