// How a kernel value is weighted back into a channel byte. Each statement is one IEEE double
// operation, in the order that defines the result: regrouping any of them changes bytes in the
// cases whose exact value lies halfway between two integers.
#pragma once

#include <cstdint>

#include "fp_environment.h"
#include "kernels.h"

namespace lightblend {

// The blend of a kernel value k into base channel b under mask byte m. The product m * k comes
// before its division by 255.
constexpr std::uint8_t masked_mix(std::uint8_t mask, double kernel_value, std::uint8_t base) {
  double p = static_cast<double>(mask) * kernel_value;
  p = p / 255.0;
  double w = static_cast<double>(mask) / 255.0;
  w = 1.0 - w;
  const double q = static_cast<double>(base) * w;
  const double s = p + q;
  return round_to_channel(s);
}

// masked_mix() in integers: the exact mix (m * k + (255 - m) * b) / 255 is never halfway between
// two integers, and the double sequence never crosses a rounding boundary, so the rounded
// quotient is the same byte for every m, k and b (the tests check all of them).
// The sum is below 65535, where x div 255 is (x * 0x8081) >> 23, a product that fits 32 bits.
constexpr std::uint8_t masked_mix_in_integers(std::uint8_t mask, std::uint8_t kernel_value,
                                              std::uint8_t base) {
  const std::uint32_t m = mask;
  const std::uint32_t sum = m * kernel_value + (255 - m) * base + 127;
  return static_cast<std::uint8_t>((sum * 0x8081u) >> 23);
}

// The per-pixel factors of the alpha mix, from the top alpha u and the base alpha v. They depend
// on the two alpha bytes only, so a pixel computes them once for all its channels.
//
// Real is double here and a register of doubles in the vector paths: one source, the same IEEE
// operations in the same order, lane by lane.
template <class Real>
struct AlphaWeights {
  Real kernel;    // u * v: where both layers are present
  Real top;       // u * (1 - v): where only the top is present
  Real base;      // (1 - u) * v: where only the base is present
  Real coverage;  // 1 - (1 - u) * (1 - v), never 0 for a top alpha of 1 or more
};

// From the coverages u = ta / 255 and v = ba / 255.
template <class Real>
LIGHTBLEND_ALWAYS_INLINE constexpr AlphaWeights<Real> weights_of_coverages(Real u, Real v) {
  const Real not_u = 1.0 - u;
  const Real not_v = 1.0 - v;
  const Real uncovered = not_u * not_v;
  const Real coverage = 1.0 - uncovered;
  return {u * v, u * not_v, not_u * v, coverage};
}

template <class Real>
LIGHTBLEND_ALWAYS_INLINE constexpr AlphaWeights<Real> alpha_weights(Real top_alpha,
                                                                    Real base_alpha) {
  return weights_of_coverages<Real>(top_alpha / 255.0, base_alpha / 255.0);
}

// byte / 255.0 to the last bit, without a division, for the vector paths where divisions are
// the scarce resource. In binary, byte / 255 is the byte repeated forever; the byte repeated 8
// times is formed exactly but for one rounding of the sum, and no byte's expansion lies close
// enough to a rounding boundary for the missing tail to matter (checked below for all 256).
template <class Real>
LIGHTBLEND_ALWAYS_INLINE constexpr Real coverage_of_byte(Real byte) {
  const Real repeated_4 = byte * 16843009.0;    // 0x01010101: exact
  const Real high = repeated_4 * 4294967296.0;  // 2^32: exact
  const Real repeated_8 = high + repeated_4;    // the one rounding
  return repeated_8 * 0x1p-64;                  // exact
}

constexpr bool coverage_of_byte_is_the_quotient() {
  for (int byte = 0; byte < 256; ++byte) {
    if (coverage_of_byte(static_cast<double>(byte)) != static_cast<double>(byte) / 255.0) {
      return false;
    }
  }
  return true;
}
static_assert(coverage_of_byte_is_the_quotient());

// Source-over of non-premultiplied channels with the kernel value where the layers overlap, before
// rounding. The kernel term and the top term are summed before the base term joins them.
template <class Real>
LIGHTBLEND_ALWAYS_INLINE constexpr Real alpha_mix_value(const AlphaWeights<Real>& weights,
                                                        Real kernel_value, Real top, Real base) {
  const Real p = weights.kernel * kernel_value;
  const Real q = weights.top * top;
  Real s = p + q;
  const Real r = weights.base * base;
  s = s + r;
  return s / weights.coverage;
}

constexpr std::uint8_t alpha_mix(const AlphaWeights<double>& weights, double kernel_value,
                                 std::uint8_t top, std::uint8_t base) {
  return round_to_channel(
      alpha_mix_value(weights, kernel_value, static_cast<double>(top), static_cast<double>(base)));
}

// The union of the two coverages, ta + ba - ceil(ta * ba / 255), in integers.
constexpr std::uint8_t output_alpha(std::uint8_t top_alpha, std::uint8_t base_alpha) {
  const std::int32_t ta = top_alpha;
  const std::int32_t ba = base_alpha;
  return static_cast<std::uint8_t>(((ba + ta) * 255 - ba * ta) / 255);
}

// The divisions by 255 of the masked mix's lane form (simd/mix_lanes.h): the high half of
// x * 0x8081, shifted, and (x + (x >> 8) + 1) >> 8, for every x below 65535.
constexpr bool both_divisions_by_255_are_exact() {
  for (std::uint32_t x = 0; x < 65535; ++x) {
    if ((x * 0x8081u) >> 16 >> 7 != x / 255 || (x + (x >> 8) + 1) >> 1 >> 7 != x / 255) {
      return false;
    }
  }
  return true;
}
static_assert(both_divisions_by_255_are_exact());

// The output alpha of the alpha mix's lane form (simd/mix_lanes.h), from its coverage in
// float32: den div 255 as the truncated (2 * den + 1) * fl(1 / 510).
constexpr bool output_alpha_from_coverage_is_exact() {
  for (int ta = 1; ta < 256; ++ta) {
    for (int ba = 0; ba < 256; ++ba) {
      const auto den_twice = static_cast<float>(2 * (255 * (ta + ba) - ta * ba));
      const auto alpha = static_cast<std::int32_t>((den_twice + 1.0f) * (1.0f / 510.0f));
      if (alpha != output_alpha(static_cast<std::uint8_t>(ta), static_cast<std::uint8_t>(ba))) {
        return false;
      }
    }
  }
  return true;
}
static_assert(output_alpha_from_coverage_is_exact());

}  // namespace lightblend
