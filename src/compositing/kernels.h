// The three blend-mode kernels and the two conversions every pixel operation shares.
//
// A kernel turns one top channel t and the base channel b beneath it into a kernel value: an
// integer-valued double in 0..255. The raw values are computed in signed 32-bit integers, so a
// dark base under Vivid Light goes far below zero and must clamp to 0, never wrap to 255.
#pragma once

#include <cstdint>

#include "fp_environment.h"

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
};

struct LinearLight {
  constexpr double operator()(std::uint8_t top, std::uint8_t base) const {
    const std::int32_t raw = std::int32_t{base} + 2 * std::int32_t{top} - 256;
    return clamp_channel(static_cast<double>(raw));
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
};

inline constexpr VividLight vivid_light{};
inline constexpr LinearLight linear_light{};
inline constexpr PinLight pin_light{};

}  // namespace lightblend
