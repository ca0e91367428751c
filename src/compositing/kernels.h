// The three blend-mode kernels and the two conversions every pixel operation shares.
//
// A kernel turns one top channel t and the base channel b beneath it into a kernel value: an
// integer-valued double in 0..255. The raw values are computed in signed 32-bit integers, so a
// dark base under Vivid Light goes far below zero and must clamp to 0, never wrap to 255.
#pragma once

#include <cstdint>

#include "fp_environment.h"
#include "inlining.h"
#include "mode_names.h"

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

// Integer helpers for the kernels' integer forms, without branches: on pixels of every kind a
// branch on a channel value goes astray half the time, which costs more than the arithmetic.
// (x >> 31 is all ones for a negative x and 0 otherwise.)
constexpr std::int32_t select_of(bool condition, std::int32_t if_true, std::int32_t if_false) {
  return if_false ^ ((if_true ^ if_false) & -static_cast<std::int32_t>(condition));
}

constexpr std::int32_t min_of(std::int32_t a, std::int32_t b) {
  const std::int32_t a_less_b = a - b;
  return b + (a_less_b & (a_less_b >> 31));
}

constexpr std::int32_t max_of(std::int32_t a, std::int32_t b) {
  const std::int32_t a_less_b = a - b;
  return a - (a_less_b & (a_less_b >> 31));
}

// clamp_channel() of an integer, as a byte: a negative value loses its bits, and one above 255
// gains all of the low byte's.
constexpr std::uint8_t clamp_to_byte(std::int32_t raw) {
  return static_cast<std::uint8_t>((raw & ~(raw >> 31)) | ((255 - raw) >> 31));
}

// Each kernel is a stateless callable type, so a run loop can be instantiated per mode and the
// mode chosen once per call rather than per channel. Kernel<index> is the kernel of the mode at
// `index` of the list of modes (mode_names.h), whose identity it carries: the index, the key and
// the names. The list of modes is that of the names; everything else is derived from it.
//
// Beside the definition, a kernel may have a form for a register of byte lanes, `lanes<L>` (L is
// a lane type, see simd/lane_interface.h), declared here and defined in simd/kernel_lanes.h:
// other operations that give the same byte for every (t, b), which the tests check over all of
// them. A kernel without one runs on the reference path alone. A kernel also has `integer(t, b)`,
// the kernel value as a byte computed in integers alone, for runs too short for a register
// (without one, those take the reference path). A lane form that uses floating point
// (`lanes_use_floats`) needs the default floating-point environment (fp_environment.h) and comes
// with `integer_lanes<L>`, which runs no floating-point instruction at all and so needs none: for
// calls too short to pay for setting the environment.

// Declared only: a mode in the list without its kernel does not compile.
template <std::int32_t index>
struct Kernel;

// Vivid Light: colour burn by 2t in the lower half, colour dodge by 2t - 256 in the upper half;
// both scale by 256, and the dodge divisor is 511 - 2t, so t = 128 returns b.
template <>
struct Kernel<0> : ModeIdentity<0> {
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

  // The raw value as above, clamped in integers, with one division: both halves' operands are
  // chosen first, and t = 0 divides by 1 and becomes 0 at the end.
  static constexpr std::uint8_t integer(std::uint8_t top, std::uint8_t base) {
    const std::int32_t t = top;
    const std::int32_t b = base;
    const bool burn = t <= 127;
    const std::int32_t dividend = select_of(burn, 255 - b, b) * 256;
    const std::int32_t divisor = select_of(burn, max_of(2 * t, 1), 511 - 2 * t);
    const std::int32_t quotient = dividend / divisor;
    const std::int32_t value = clamp_to_byte(select_of(burn, 255 - quotient, quotient));
    return static_cast<std::uint8_t>(select_of(t == 0, 0, value));
  }

  static constexpr bool lanes_use_floats = true;

  // Its forms for registers of lanes (simd/kernel_lanes.h).
  template <class L>
  struct Quotient;
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints lanes(typename L::Ints top,
                                                         typename L::Ints base);
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints lanes_but_fourth_bytes(typename L::Ints top,
                                                                          typename L::Ints base);
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints integer_lanes(typename L::Ints top,
                                                                 typename L::Ints base);
};
using VividLight = Kernel<0>;

// x * 256 div d through float32, as VividLight's lane form divides, for bytes x from
// `first_byte` on and every divisor d in 1..255. In two halves, since compilers bound the work of
// one constant expression.
constexpr bool float32_quotients_are_exact(int first_byte, int end_byte) {
  for (int x = first_byte; x < end_byte; ++x) {
    for (int d = 1; d < 256; ++d) {
      const float quotient = static_cast<float>(x * 256) / static_cast<float>(d);
      if (static_cast<std::int32_t>(quotient) != x * 256 / d) {
        return false;
      }
    }
  }
  return true;
}
static_assert(float32_quotients_are_exact(0, 128));
static_assert(float32_quotients_are_exact(128, 256));

// Linear Light: b + 2t - 256, clamped.
template <>
struct Kernel<1> : ModeIdentity<1> {
  constexpr double operator()(std::uint8_t top, std::uint8_t base) const {
    const std::int32_t raw = std::int32_t{base} + 2 * std::int32_t{top} - 256;
    return clamp_channel(static_cast<double>(raw));
  }

  static constexpr std::uint8_t integer(std::uint8_t top, std::uint8_t base) {
    return clamp_to_byte(std::int32_t{base} + 2 * std::int32_t{top} - 256);
  }

  static constexpr bool lanes_use_floats = false;

  // Its forms for registers of lanes (simd/kernel_lanes.h).
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints lanes(typename L::Ints top,
                                                         typename L::Ints base);
};
using LinearLight = Kernel<1>;

// Pin Light: never needs a clamp, since 2t is at most 254 below 128, and 2t - 256 lies in 0..254
// above.
template <>
struct Kernel<2> : ModeIdentity<2> {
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

  static constexpr std::uint8_t integer(std::uint8_t top, std::uint8_t base) {
    const std::int32_t b = base;
    const std::int32_t doubled = 2 * std::int32_t{top};
    return static_cast<std::uint8_t>(
        select_of(top <= 127, min_of(b, doubled), max_of(b, doubled - 256)));
  }

  static constexpr bool lanes_use_floats = false;

  // Its forms for registers of lanes (simd/kernel_lanes.h).
  template <class L>
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints lanes(typename L::Ints top,
                                                         typename L::Ints base);
};
using PinLight = Kernel<2>;

// Whether a kernel has its integer form, and its forms for registers of lanes. A mode can land
// with its definition alone: it then runs on the reference path. (The probe type only names the
// member template's declaration; nothing of its body is instantiated.)
template <class Kernel>
concept HasIntegerForm = requires(std::uint8_t t) {
  Kernel::integer(t, t);
};

struct AnyLanes {
  using Ints = int;
};
template <class Kernel>
concept HasLaneForms = requires {
  &Kernel::template lanes<AnyLanes>;
};

static_assert(HasIntegerForm<VividLight> && HasLaneForms<VividLight>);
static_assert(HasIntegerForm<LinearLight> && HasLaneForms<LinearLight>);
static_assert(HasIntegerForm<PinLight> && HasLaneForms<PinLight>);

inline constexpr VividLight vivid_light{};
inline constexpr LinearLight linear_light{};
inline constexpr PinLight pin_light{};

}  // namespace lightblend
