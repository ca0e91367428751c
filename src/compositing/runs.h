// What the two pixel operations take, and the checks and dispatch they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "modes.h"

namespace lightblend {

// A masked in-place blend: `count` pixels of `top` blended into `base`, mask byte i at
// mask + i * mask_stride.
struct BlendRun {
  std::uint8_t* base;
  const std::uint8_t* top;
  const std::uint8_t* mask;
  std::int32_t pixel_stride;
  std::int32_t mask_stride;
  std::int32_t count;
};

// An alpha-aware merge into the packed run `out` of channels + 1 bytes a pixel.
struct MergeRun {
  std::uint8_t* out;
  const std::uint8_t* top;
  const std::uint8_t* base;
  const std::uint8_t* top_alpha;
  const std::uint8_t* base_alpha;
  std::int32_t pixel_stride;
  std::int32_t top_alpha_stride;
  std::int32_t base_alpha_stride;
  std::int32_t count;
};

constexpr bool is_channel_count(std::int32_t channels) { return channels == 1 || channels == 3; }

// Whether a call reads or writes anything at all. An unknown mode or channel count does nothing.
// So does an empty run: count or pixel_stride 0, and also a negative one, which is outside what a
// host may pass: the end address top + count * stride would then lie above top and a loop bound
// by it would walk memory downwards.
constexpr bool call_does_work(std::int32_t mode, std::int32_t channels, std::int32_t count,
                              std::int32_t pixel_stride) {
  return is_mode(mode) && is_channel_count(channels) && count > 0 && pixel_stride > 0;
}

// The address `items` items of `stride` bytes on from p, the product formed at the width of an
// address: a long run or a wide plane stride must not overflow 32 bits.
template <class Byte>
LIGHTBLEND_ALWAYS_INLINE constexpr Byte* advance(Byte* p, std::int32_t items, std::int32_t stride) {
  return p + static_cast<std::ptrdiff_t>(items) * stride;
}

// The run from its pixel `pixels` on.
LIGHTBLEND_ALWAYS_INLINE constexpr BlendRun rest_of(const BlendRun& run, std::int32_t pixels) {
  return {advance(run.base, pixels, run.pixel_stride),
          advance(run.top, pixels, run.pixel_stride),
          advance(run.mask, pixels, run.mask_stride),
          run.pixel_stride,
          run.mask_stride,
          run.count - pixels};
}

template <int N>
using Channels = std::integral_constant<int, N>;

// Calls visit(kernel, channels) with the mode's kernel and the channel count as a compile-time
// constant, so each mode and channel count gets its own loop, chosen once per call. Callers have
// checked call_does_work().
template <class Visit>
void visit_kernel_and_channels(std::int32_t mode, std::int32_t channels, Visit&& visit) {
  visit_kernel(mode, [&](auto kernel) {
    if (channels == 1) {
      visit(kernel, Channels<1>{});
    } else {
      visit(kernel, Channels<3>{});
    }
  });
}

}  // namespace lightblend
