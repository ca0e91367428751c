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

enum class Mode : std::int32_t { vivid_light = 0, linear_light = 1, pin_light = 2 };

inline constexpr std::int32_t mode_count = 3;

// Only the three exact 32-bit values are modes; 256 is not mode 0.
constexpr bool is_mode(std::int32_t mode) { return mode >= 0 && mode < mode_count; }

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
// mode chosen once per call rather than per channel.
//
// Beside the definition, each has its form for a register of byte lanes (L is a lane type, see
// simd/lanes_sse2.h): other operations that give the same byte for every (t, b), which the
// tests check over all of them.

// Colour burn by 2t in the lower half, colour dodge by 2t - 256 in the upper half; both scale by
// 256, and the dodge divisor is 511 - 2t, so t = 128 returns b.
struct VividLight {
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
  LIGHTBLEND_ALWAYS_INLINE static typename L::Bytes lanes(typename L::Bytes top,
                                                          typename L::Bytes base) {
    using Bytes = typename L::Bytes;
    const Bytes dodge = L::gt_i8(L::zero(), top);
    const Bytes burn = L::bit_xor(dodge, L::splat_u8(0xFF));
    const Bytes dividend_high_byte = L::bit_xor(base, burn);
    const Bytes half_divisor = L::bit_xor(top, dodge);
    // t = 0 would divide by 0, which a host may have made a trap: it divides by 1 and becomes
    // 0 below.
    const Bytes divisor = L::max_u8(
        L::bit_or(L::add_u8(half_divisor, half_divisor), L::bit_and(dodge, L::splat_u8(1))),
        L::splat_u8(1));
    const Bytes dividend_lo = L::shl_u16(L::widen_lo_u8(dividend_high_byte), 8);
    const Bytes dividend_hi = L::shl_u16(L::widen_hi_u8(dividend_high_byte), 8);
    const auto divisors = Quarters<L>::widen(divisor);
    const Quarters<L> quotients = {{
        L::words_to_f32_div_trunc(L::widen_lo_u16(dividend_lo), divisors.q[0]),
        L::words_to_f32_div_trunc(L::widen_hi_u16(dividend_lo), divisors.q[1]),
        L::words_to_f32_div_trunc(L::widen_lo_u16(dividend_hi), divisors.q[2]),
        L::words_to_f32_div_trunc(L::widen_hi_u16(dividend_hi), divisors.q[3]),
    }};
    const Bytes clamped = quotients.narrow();
    return L::and_not(L::eq_u8(top, L::zero()), L::bit_xor(clamped, burn));
  }
};

struct LinearLight {
  constexpr double operator()(std::uint8_t top, std::uint8_t base) const {
    const std::int32_t raw = std::int32_t{base} + 2 * std::int32_t{top} - 256;
    return clamp_channel(static_cast<double>(raw));
  }

  // In 16-bit lanes; the saturating narrowing to bytes is the clamp.
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Bytes lanes(typename L::Bytes top,
                                                          typename L::Bytes base) {
    using Bytes = typename L::Bytes;
    const auto raw = [](Bytes t, Bytes b) {
      return L::sub_u16(L::add_u16(b, L::shl_u16(t, 1)), L::splat_u16(256));
    };
    return L::narrow_i16_to_u8(raw(L::widen_lo_u8(top), L::widen_lo_u8(base)),
                               raw(L::widen_hi_u8(top), L::widen_hi_u8(base)));
  }
};

// Never needs a clamp: 2t is at most 254 below 128, and 2t - 256 lies in 0..254 above.
struct PinLight {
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
  LIGHTBLEND_ALWAYS_INLINE static typename L::Bytes lanes(typename L::Bytes top,
                                                          typename L::Bytes base) {
    const auto doubled = L::add_u8(top, top);
    const auto upper = L::gt_i8(L::zero(), top);
    return L::select(upper, L::max_u8(base, doubled), L::min_u8(base, doubled));
  }
};

inline constexpr VividLight vivid_light{};
inline constexpr LinearLight linear_light{};
inline constexpr PinLight pin_light{};

}  // namespace lightblend
