// The three blend-mode kernels and the two conversions every pixel operation shares.
//
// A kernel turns one top channel t and the base channel b beneath it into a kernel value: an
// integer-valued double in 0..255. The raw values are computed in signed 32-bit integers, so a
// dark base under Vivid Light goes far below zero and must clamp to 0, never wrap to 255.
#pragma once

#include <cstdint>

#include "fp_environment.h"
#include "lanes.h"

namespace lightblend {

constexpr double clamp_channel(double x) {
  if (x < 0.0) {
    return 0.0;
  }
  if (x >= 255.0) {
    return 255.0;
  }
  return x;
}

// x + 0.5 is itself a rounded double operation and must stay the last one before truncation.
constexpr std::uint8_t round_to_channel(double x) {
  const double y = x + 0.5;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(y));
}

// Each kernel is a stateless callable type, so a run loop can be instantiated per mode and the
// mode chosen once per call rather than per channel. It carries what the catalogue and the tools
// say of its mode: the index hosts pass, the PSD key, the display name as the Shift-JIS bytes a
// host receives (written out, so that they reach it unchanged whatever encoding this file is read
// in) and the English name. modes.h lists the kernels; everything else is derived from that list.
//
// Beside the definition, a kernel may have a form for a register of byte lanes, `lanes<L>` (L is
// a lane type, see simd/lanes_sse2.h): other operations that give the same byte for every
// (t, b), which the tests check over all of them. A kernel without one runs on the reference
// path alone.

// Colour burn by 2t in the lower half, colour dodge by 2t - 256 in the upper half; both scale by
// 256, and the dodge divisor is 511 - 2t, so t = 128 returns b.
struct VividLight {
  static constexpr std::int32_t index = 0;
  static constexpr char key[] = "vLit";
  static constexpr char display_name[] =
      "\x83\x72\x83\x72\x83\x62\x83\x67\x83\x89\x83\x43\x83\x67";  // ビビットライト
  static constexpr char name[] = "Vivid Light";

  constexpr double operator()(std::uint8_t top, std::uint8_t base) const {
    const std::int32_t t = top;
    const std::int32_t b = base;
    std::int32_t raw = 0;
    if (t >= 1 && t <= 127) {
      raw = 255 - ((255 - b) * 256) / (2 * t);
    } else if (t == 0) {
      raw = 0;
    } else {
      raw = (b * 256) / (511 - 2 * t);
    }
    return clamp_channel(static_cast<double>(raw));
  }

  // One quotient per lane, its dividend and divisor prepared in bytes. With the dodge half
  // (t >= 128) written as b * 256 div (2 * (255 - t) + 1), and 255 - q as ~q in a byte, both
  // halves divide the same way: the burn half's base and result are the dodge half's, inverted.
  // float32 division of these integers, truncated, gives exactly the integer quotient; the
  // saturating narrowing to bytes is the clamp.
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints lanes(typename L::Ints top,
                                                         typename L::Ints base) {
    using Ints = typename L::Ints;
    const Ints dodge = L::gt_i8(L::zero(), top);
    const Ints burn = L::bit_xor(dodge, L::splat_u8(0xFF));
    const Ints dividend_high_byte = L::bit_xor(base, burn);
    const Ints half_divisor = L::bit_xor(top, dodge);
    // t = 0 would divide by 0, which a host may have made a trap: it divides by 1 and becomes
    // 0 below.
    const Ints divisor = L::max_u8(
        L::bit_or(L::add_u8(half_divisor, half_divisor), L::bit_and(dodge, L::splat_u8(1))),
        L::splat_u8(1));
    const Ints dividend_lo = L::shl_u16(L::widen_lo_u8(dividend_high_byte), 8);
    const Ints dividend_hi = L::shl_u16(L::widen_hi_u8(dividend_high_byte), 8);
    const auto divisors = Quarters<L>::widen(divisor);
    const Quarters<L> quotients = {{
        L::lanes32_div_trunc_f32(L::widen_lo_u16(dividend_lo), divisors.q[0]),
        L::lanes32_div_trunc_f32(L::widen_hi_u16(dividend_lo), divisors.q[1]),
        L::lanes32_div_trunc_f32(L::widen_lo_u16(dividend_hi), divisors.q[2]),
        L::lanes32_div_trunc_f32(L::widen_hi_u16(dividend_hi), divisors.q[3]),
    }};
    const Ints clamped = quotients.narrow();
    return L::and_not(L::eq_u8(top, L::zero()), L::bit_xor(clamped, burn));
  }
};

struct LinearLight {
  static constexpr std::int32_t index = 1;
  static constexpr char key[] = "lLit";
  static constexpr char display_name[] =
      "\x83\x8A\x83\x6A\x83\x41\x83\x89\x83\x43\x83\x67";  // リニアライト
  static constexpr char name[] = "Linear Light";

  constexpr double operator()(std::uint8_t top, std::uint8_t base) const {
    const std::int32_t raw = std::int32_t{base} + 2 * std::int32_t{top} - 256;
    return clamp_channel(static_cast<double>(raw));
  }

  // In 16-bit lanes; the saturating narrowing to bytes is the clamp.
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints lanes(typename L::Ints top,
                                                         typename L::Ints base) {
    using Ints = typename L::Ints;
    const auto raw = [](Ints t, Ints b) {
      return L::sub_u16(L::add_u16(b, L::shl_u16(t, 1)), L::splat_u16(256));
    };
    return L::narrow_i16_to_u8(raw(L::widen_lo_u8(top), L::widen_lo_u8(base)),
                               raw(L::widen_hi_u8(top), L::widen_hi_u8(base)));
  }
};

// Never needs a clamp: 2t is at most 254 below 128, and 2t - 256 lies in 0..254 above.
struct PinLight {
  static constexpr std::int32_t index = 2;
  static constexpr char key[] = "pLit";
  static constexpr char display_name[] = "\x83\x73\x83\x93\x83\x89\x83\x43\x83\x67";  // ピンライト
  static constexpr char name[] = "Pin Light";

  constexpr double operator()(std::uint8_t top, std::uint8_t base) const {
    const std::int32_t t = top;
    const std::int32_t b = base;
    std::int32_t value = 0;
    if (t <= 127) {
      value = b < 2 * t ? b : 2 * t;
    } else {
      value = b > 2 * t - 256 ? b : 2 * t - 256;
    }
    return static_cast<double>(value);
  }

  // In bytes: t + t wraps to 2t - 256 for the upper half, whose tops have the sign bit set.
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints lanes(typename L::Ints top,
                                                         typename L::Ints base) {
    const auto doubled = L::add_u8(top, top);
    const auto upper = L::gt_i8(L::zero(), top);
    return L::select(upper, L::max_u8(base, doubled), L::min_u8(base, doubled));
  }
};

inline constexpr VividLight vivid_light{};
inline constexpr LinearLight linear_light{};
inline constexpr PinLight pin_light{};

}  // namespace lightblend
