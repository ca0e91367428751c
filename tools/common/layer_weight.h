// The weight of a layer at one pixel, as lightblend-host composites images. Freestanding, so that
// the WebAssembly build can offer the same rule to the packages that tabulate it.
#pragma once

#include <cstdint>

namespace lightblend::tools {

// TOP's alpha, the opacity and the mask byte, each as a fraction of 255, multiplied and rounded
// to the nearest byte. 255 × 255 is odd, so no product lies halfway between two bytes. A weight
// of 255 with any two others at 255 gives the third.
constexpr std::uint8_t layer_weight(std::uint8_t alpha, std::uint8_t opacity, std::uint8_t mask) {
  return static_cast<std::uint8_t>((alpha * opacity * mask + 255 * 255 / 2) / (255 * 255));
}

}  // namespace lightblend::tools
