// The weight of a layer at one pixel, the one definition every host of the image library and
// the WebAssembly module's tables use. Freestanding, so that the pixel modules can include it too.
#pragma once

#include <cstdint>

namespace lightblend::image {

// TOP's alpha, the opacity and the mask byte, each as a fraction of 255, multiplied and rounded
// to the nearest byte. 255 × 255 is odd, so no product lies halfway between two bytes. A weight
// of 255 with any two others at 255 gives the third.
constexpr std::uint8_t layer_weight(std::uint8_t alpha, std::uint8_t opacity, std::uint8_t mask) {
  return static_cast<std::uint8_t>((alpha * opacity * mask + 255 * 255 / 2) / (255 * 255));
}

}  // namespace lightblend::image
