// The masked mix, the output alpha and the alpha mix for registers of lanes, in integers and
// float32: other operations than the definitions in mixes.h that give the same bytes, as the
// proofs there and the tests say. L is a lane type (simd/lane_interface.h).
#pragma once

#include <cstdint>

#include "compositing/inlining.h"
#include "compositing/mixes.h"

namespace lightblend {

// Lane types whose high-half multiply is several operations (SIMD128 has none) say so; they
// have the rounded-up halves of 16-bit lanes, avg_u16, instead.
template <class L>
concept MultipliesHighHalvesSlowly = requires {
  requires !L::kMultipliesHighHalves;
};

// x div 255 for every x below 65535, in 16-bit lanes: the high half of x * 0x8081, shifted, or
// else (x + (x >> 8) + 1) >> 8, which avg_u16 forms without overflowing 16 bits.
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints div255_lanes(typename L::Ints x) {
  if constexpr (MultipliesHighHalvesSlowly<L>) {
    return L::shr_u16(L::avg_u16(x, L::shr_u16(x, 8)), 7);
  } else {
    return L::shr_u16(L::mulhi_u16(x, L::splat_u16(0x8081)), 7);
  }
}

// Lane types that multiply unsigned bytes by signed bytes and add the pairs (pmaddubsw).
template <class L>
concept MultipliesBytePairs = requires(typename L::Ints v) {
  L::madd_u8_i8(v, v);
};

// Lane types that sum two products of byte lanes in 16-bit lanes and divide such sums by 255,
// rounded, into bytes (NEON's umull, umlal, and rshrn with raddhn).
template <class L>
concept SumsBytePairProducts = requires(typename L::Ints v, typename L::Ints& r) {
  L::sum_of_u8_products(v, v, v, v, r, r);
  L::narrow_div255_rounded(v, v);
};

// (m * k + (255 - m) * b + 127) div 255, which is the byte masked_mix() gives for every m, k and
// b.
//
// With byte pairs multiplied and added: m * (k - 128) + (255 - m) * (b - 128), of the unsigned
// pair (m, 255 - m) and the signed pair (k - 128, b - 128), lies in -32640..32385, so the 16-bit
// sums never saturate; adding 128 * 255 + 127 = 32767 modulo 2^16 gives the sum, below 65535.
// With the products of bytes summed: m * k + (255 - m) * b = y is at most 255 * 255 and fits 16
// bits, and (y + 127) div 255 is y / 255 rounded to nearest, which is never a half (255 is odd).
// Otherwise the sum is formed as m * (k - b) + 256 * b - b + 127 modulo 2^16, where it fits.
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints masked_mix_lanes(typename L::Ints mask,
                                                           typename L::Ints kernel_value,
                                                           typename L::Ints base) {
  using Ints = typename L::Ints;
  if constexpr (MultipliesBytePairs<L>) {
    const Ints weights_lo = L::interleave_lo_u8(mask, L::bit_xor(mask, L::splat_u8(0xFF)));
    const Ints weights_hi = L::interleave_hi_u8(mask, L::bit_xor(mask, L::splat_u8(0xFF)));
    const Ints k = L::bit_xor(kernel_value, L::splat_u8(0x80));
    const Ints b = L::bit_xor(base, L::splat_u8(0x80));
    const auto mix = [](Ints weights, Ints values) {
      return div255_lanes<L>(L::add_u16(L::madd_u8_i8(weights, values), L::splat_u16(32767)));
    };
    return L::narrow_i16_to_u8(mix(weights_lo, L::interleave_lo_u8(k, b)),
                               mix(weights_hi, L::interleave_hi_u8(k, b)));
  } else if constexpr (SumsBytePairProducts<L>) {
    Ints lo, hi;
    L::sum_of_u8_products(mask, kernel_value, L::bit_xor(mask, L::splat_u8(0xFF)), base, lo, hi);
    return L::narrow_div255_rounded(lo, hi);
  } else {
    const auto half = [](Ints m, Ints k, Ints b) {
      const Ints weighted = L::mullo_u16(m, L::sub_u16(k, b));
      const Ints base_times_255 = L::sub_u16(L::shl_u16(b, 8), b);
      return div255_lanes<L>(L::add_u16(L::add_u16(weighted, base_times_255), L::splat_u16(127)));
    };
    return L::narrow_i16_to_u8(
        half(L::widen_lo_u8(mask), L::widen_lo_u8(kernel_value), L::widen_lo_u8(base)),
        half(L::widen_hi_u8(mask), L::widen_hi_u8(kernel_value), L::widen_hi_u8(base)));
  }
}

// output_alpha() for 16-bit lanes that hold alpha bytes (or for 32-bit lanes whose upper halves
// are 0, which stay 0). The numerator is formed modulo 2^16, where the result fits.
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints output_alpha_lanes(typename L::Ints top_alpha,
                                                             typename L::Ints base_alpha) {
  const auto sum_times_255 = L::mullo_u16(L::add_u16(base_alpha, top_alpha), L::splat_u16(255));
  return div255_lanes<L>(L::sub_u16(sum_times_255, L::mullo_u16(base_alpha, top_alpha)));
}

// The alpha mix of the pixels in the 32-bit lanes of a register, without doubles. The double
// sequence of alpha_mix() remains the definition; this form finds the same byte from the exact
// value of the mix, in every lane whose exact value is not a half, and says which lanes have a
// half, where only the double sequence decides.
//
// Why it is the same byte. With ta and ba the alpha bytes, the operations of alpha_mix_value()
// in exact arithmetic give num / den, where the weights wk = ta * ba, wt = ta * (255 - ba) and
// wb = (255 - ta) * ba are integers, den = wk + wt + wb = 255 * (ta + ba) - ta * ba lies in
// 255..65025 for ta >= 1, and num = wk * k + wt * t + wb * b is at most 255 * den.
// - The double sequence rounds each of its few operations to 2^-53 relatively; its weights are
//   never negative, and its coverage, at least 1/255, loses at most a few units of 2^-53 to the
//   subtraction from 1. Its quotient errs by less than 3e-11 and the + 0.5 by less again.
// - An exact value that is not a half lies at least 1 / (2 * den) >= 7.7e-6 from every half
//   (the distance is a non-zero integer over 2 * den), so the double sequence, + 0.5 and
//   truncated, gives its nearest integer q.
// - Here the weights, num and den are taken twice, and every float32 operation on them is
//   exact: all are even integers below 2^25 (2 * den * q <= 130050 * 255 included).
// - rcp(2 * den) is within 1.5 * 2^-12 of 1 / (2 * den) relatively, so x = num / den <= 255 is
//   estimated within 0.1, and the estimate truncated, q0, is q or q - 1. The exact remainder
//   r = 2 * num - 2 * den * q0 = 2 * den * (x - q0) then tells them apart: r > den is
//   x > q0 + 1/2, so q = q0 + 1; r < den gives q0; r = den is a half. (x < q0 - 1/2 cannot be:
//   q0 is at most the estimate.)
template <class L>
class AlphaMixLanes {
 public:
  using Ints = typename L::Ints;
  using Floats = typename L::Floats;

  // From alpha bytes in 32-bit lanes. A lane whose top alpha is 0 gives a byte of no meaning
  // (the base is copied there), but no division by 0: its den is made 1/2 at least.
  LIGHTBLEND_ALWAYS_INLINE AlphaMixLanes(Ints top_alpha, Ints base_alpha) {
    const Floats ta = L::lanes32_to_f32(top_alpha);
    const Floats ba_twice = L::lanes32_to_f32(L::add_i32(base_alpha, base_alpha));
    const Floats base_twice_255 = L::mul_f32(ba_twice, L::splat_f32(255.0f));
    kernel_weight_ = L::mul_f32(ta, ba_twice);
    top_weight_ = L::sub_f32(L::mul_f32(ta, L::splat_f32(510.0f)), kernel_weight_);
    base_weight_ = L::sub_f32(base_twice_255, kernel_weight_);
    const Floats den_twice =
        L::max_f32(L::add_f32(top_weight_, base_twice_255), L::splat_f32(1.0f));
    den_twice_ = den_twice;
    den_ = L::mul_f32(den_twice, L::splat_f32(0.5f));
    reciprocal_ = L::reciprocal_estimate_f32(den_twice);
  }

  // output_alpha() of each lane: den div 255, as the truncated (2 * den + 1) * fl(1 / 510), whose
  // error is far below its distance, at least 1 / 510, from the next integer (checked in mixes.h).
  LIGHTBLEND_ALWAYS_INLINE Ints output_alpha() const {
    return L::trunc_f32_to_lanes32(
        L::mul_f32(L::add_f32(den_twice_, L::splat_f32(1.0f)), L::splat_f32(1.0f / 510.0f)));
  }

  // The mixed byte of each lane, in 32-bit lanes, from bytes in 32-bit lanes; sets in `halves`
  // the lanes whose byte this cannot tell.
  LIGHTBLEND_ALWAYS_INLINE Ints channel(Ints kernel_value, Ints top, Ints base,
                                        Ints& halves) const {
    const Floats kernel_term = L::mul_f32(kernel_weight_, L::lanes32_to_f32(kernel_value));
    const Floats top_term = L::mul_f32(top_weight_, L::lanes32_to_f32(top));
    const Floats base_term = L::mul_f32(base_weight_, L::lanes32_to_f32(base));
    const Floats num_twice = L::add_f32(L::add_f32(kernel_term, top_term), base_term);
    const Ints estimate = L::trunc_f32_to_lanes32(L::mul_f32(num_twice, reciprocal_));
    const Floats remainder =
        L::sub_f32(num_twice, L::mul_f32(den_twice_, L::lanes32_to_f32(estimate)));
    halves = L::bit_or(halves, L::eq_f32(remainder, den_));
    return L::sub_i32(estimate, L::gt_f32(remainder, den_));  // a set lane is -1
  }

 private:
  Floats kernel_weight_, top_weight_, base_weight_, den_twice_, den_, reciprocal_;
};

}  // namespace lightblend
