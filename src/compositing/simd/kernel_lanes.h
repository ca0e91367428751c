// The kernels' forms for registers of lanes: other operations than the definitions in kernels.h
// that give the same byte for every (t, b), which the tests check over all of them. L is a lane
// type (simd/lane_interface.h). Each kernel declares the forms it has; a kernel without them runs
// on the reference path alone.
#pragma once

#include "compositing/kernels.h"
#include "compositing/lanes.h"

namespace lightblend {

// Both halves as one quotient per lane, x * 256 div d for a byte x and a divisor d in 1..255:
// with the dodge half (t >= 128) written as b * 256 div (2 * (255 - t) + 1), and 255 - q as ~q
// in a byte, the burn half's base and result are the dodge half's, inverted. t = 0 takes the
// divisor 1 and becomes 0 at the end.
template <class L>
struct VividLight::Quotient {
  using Ints = typename L::Ints;
  Ints burn, x, d;

  LIGHTBLEND_ALWAYS_INLINE Quotient(Ints top, Ints base) {
    const Ints dodge = L::gt_i8(L::zero(), top);
    burn = L::bit_xor(dodge, L::splat_u8(0xFF));
    x = L::bit_xor(base, burn);
    const Ints half_divisor = L::bit_xor(top, dodge);
    d = L::max_u8(
        L::bit_or(L::add_u8(half_divisor, half_divisor), L::bit_and(dodge, L::splat_u8(1))),
        L::splat_u8(1));
  }

  // The quotient saturated to a byte is the clamp of both halves.
  LIGHTBLEND_ALWAYS_INLINE Ints kernel_value(Ints top, Ints saturated_quotient) const {
    return L::and_not(L::eq_u8(top, L::zero()), L::bit_xor(saturated_quotient, burn));
  }
};

// float32 division of the integers, truncated, gives exactly the integer quotient: the operands
// are exact, and a quotient below 2^16 that is not an integer lies at least 1/255 below the next
// integer, more than the 1/512 by which float32 may round it there (checked below for every
// byte and divisor in kernels.h). The saturating narrowing to bytes is the clamp.
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints VividLight::lanes(typename L::Ints top,
                                                            typename L::Ints base) {
  using Ints = typename L::Ints;
  const Quotient<L> quotient(top, base);
  if constexpr (requires { L::div_scaled_u8_f32(top, base); }) {
    return quotient.kernel_value(top, L::div_scaled_u8_f32(quotient.x, quotient.d));
  } else {
    const Ints dividend_lo = L::shl_u16(L::widen_lo_u8(quotient.x), 8);
    const Ints dividend_hi = L::shl_u16(L::widen_hi_u8(quotient.x), 8);
    const auto divisors = Quarters<L>::widen(quotient.d);
    const Quarters<L> quotients = {{
        L::lanes32_div_trunc_f32(L::widen_lo_u16(dividend_lo), divisors.q[0]),
        L::lanes32_div_trunc_f32(L::widen_hi_u16(dividend_lo), divisors.q[1]),
        L::lanes32_div_trunc_f32(L::widen_lo_u16(dividend_hi), divisors.q[2]),
        L::lanes32_div_trunc_f32(L::widen_hi_u16(dividend_hi), divisors.q[3]),
    }};
    return quotient.kernel_value(top, quotients.narrow());
  }
}

// lanes() for registers of pixels of four bytes, whose fourth bytes are spare: their lanes'
// values are unspecified, and a lane type may skip them.
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints VividLight::lanes_but_fourth_bytes(
    typename L::Ints top, typename L::Ints base) {
  if constexpr (requires { L::div_scaled_u8_f32_but_fourth_bytes(top, base); }) {
    const Quotient<L> quotient(top, base);
    return quotient.kernel_value(top,
                                 L::div_scaled_u8_f32_but_fourth_bytes(quotient.x, quotient.d));
  } else {
    return lanes<L>(top, base);
  }
}

// The same quotient by long division in bytes. x * 256 div d is 256 or more exactly when
// x >= d, and then saturates; otherwise it is below 256 and its 8 bits are those of the
// division of x by d, one a step: the remainder r < d, doubled, is compared with d, which is
// taken off where it fits. No step needs more than a byte: 2r >= d is r >= ceil(d / 2), and
// 2r - d, or 2r where that is below d, is below d again, so it is exact modulo 256.
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints VividLight::integer_lanes(typename L::Ints top,
                                                                    typename L::Ints base) {
  using Ints = typename L::Ints;
  const Quotient<L> quotient(top, base);
  const Ints d = quotient.d;
  const Ints half_d = L::avg_u8(d, L::zero());
  const auto at_least = [](Ints a, Ints b) { return L::eq_u8(L::max_u8(a, b), a); };
  Ints r = quotient.x;
  Ints q = L::zero();
  for (int bit = 0; bit < 8; ++bit) {
    const Ints fits = at_least(r, half_d);  // all ones where the bit is 1
    r = L::sub_u8(L::add_u8(r, r), L::bit_and(fits, d));
    q = L::sub_u8(L::add_u8(q, q), fits);
  }
  const Ints saturates = at_least(quotient.x, d);
  return quotient.kernel_value(top, L::bit_or(q, saturates));
}

// In saturating bytes: b + 2t - 256 is b raised by 2(t - 128) for t >= 128 and lowered by
// 2(128 - t) otherwise, each amount formed in a byte (which turns the one amount of 256,
// at t = 0, into 255: it lowers every base to 0 all the same), and the saturation is the clamp.
// Where signed bytes add to unsigned ones with saturation (NEON's usqadd), t - 128 is t ^ 0x80 as
// a signed byte, added twice: both additions have its sign, so a clamp after the first is one the
// second keeps (0 stays 0 as the amount is negative, 255 stays 255 as it is positive).
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints LinearLight::lanes(typename L::Ints top,
                                                             typename L::Ints base) {
  if constexpr (requires { L::adds_u8_i8(base, top); }) {
    const auto amount = L::bit_xor(top, L::splat_u8(0x80));
    return L::adds_u8_i8(L::adds_u8_i8(base, amount), amount);
  }
  const auto half = L::splat_u8(128);
  const auto up = L::subs_u8(top, half);
  const auto down = L::subs_u8(half, top);
  return L::subs_u8(L::adds_u8(base, L::add_u8(up, up)), L::adds_u8(down, down));
}

// In bytes: t + t wraps to 2t - 256 for the upper half, whose tops have the sign bit set. Where
// a select takes more than one operation, the base is clamped between two bounds instead: the
// lower half bounds it by 0 and 2t, the upper half by 2t - 256 and 255.
template <class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints PinLight::lanes(typename L::Ints top,
                                                          typename L::Ints base) {
  const auto doubled = L::add_u8(top, top);
  const auto upper = L::gt_i8(L::zero(), top);
  if constexpr (L::kSelectsInOneOperation) {
    return L::select(upper, L::max_u8(base, doubled), L::min_u8(base, doubled));
  } else {
    return L::max_u8(L::min_u8(base, L::bit_or(doubled, upper)), L::bit_and(doubled, upper));
  }
}

// The kernel's lane form that runs no floating-point instruction.
template <class Kernel, class L>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints integer_kernel_lanes(typename L::Ints top,
                                                               typename L::Ints base) {
  if constexpr (Kernel::lanes_use_floats) {
    return Kernel::template integer_lanes<L>(top, base);
  } else {
    return Kernel::template lanes<L>(top, base);
  }
}

}  // namespace lightblend
