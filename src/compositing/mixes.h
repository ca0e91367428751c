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

// The per-pixel factors of the alpha mix, from the top alpha u and the base alpha v. They depend
// on the two alpha bytes only, so a pixel computes them once for all its channels.
struct AlphaWeights {
  double kernel;    // u * v: where both layers are present
  double top;       // u * (1 - v): where only the top is present
  double base;      // (1 - u) * v: where only the base is present
  double coverage;  // 1 - (1 - u) * (1 - v), never 0 for a top alpha of 1 or more
};

constexpr AlphaWeights alpha_weights(std::uint8_t top_alpha, std::uint8_t base_alpha) {
  const double u = static_cast<double>(top_alpha) / 255.0;
  const double v = static_cast<double>(base_alpha) / 255.0;
  const double not_u = 1.0 - u;
  const double not_v = 1.0 - v;
  const double uncovered = not_u * not_v;
  const double coverage = 1.0 - uncovered;
  return {u * v, u * not_v, not_u * v, coverage};
}

// Source-over of non-premultiplied channels with the kernel value where the layers overlap. The
// kernel term and the top term are summed before the base term joins them.
constexpr std::uint8_t alpha_mix(const AlphaWeights& weights, double kernel_value, std::uint8_t top,
                                 std::uint8_t base) {
  const double p = weights.kernel * kernel_value;
  const double q = weights.top * static_cast<double>(top);
  double s = p + q;
  const double r = weights.base * static_cast<double>(base);
  s = s + r;
  const double x = s / weights.coverage;
  return round_to_channel(x);
}

// The union of the two coverages, ta + ba - ceil(ta * ba / 255), in integers.
constexpr std::uint8_t output_alpha(std::uint8_t top_alpha, std::uint8_t base_alpha) {
  const std::int32_t ta = top_alpha;
  const std::int32_t ba = base_alpha;
  return static_cast<std::uint8_t>(((ba + ta) * 255 - ba * ta) / 255);
}

}  // namespace lightblend
