// Whole images composited through the plug-in, one call per row as an editor makes them.
#pragma once

#include <cstdint>
#include <optional>

#include "image.h"
#include "plugin.h"
#include "png_files.h"

namespace lightblend::tools {

// The weight of TOP at one pixel: its alpha, the opacity and the mask byte, each as a fraction
// of 255, multiplied and rounded to the nearest byte. 255 × 255 is odd, so no product lies
// halfway between two bytes. A weight of 255 with any two others at 255 gives the third.
constexpr std::uint8_t layer_weight(std::uint8_t alpha, std::uint8_t opacity, std::uint8_t mask) {
  return static_cast<std::uint8_t>((alpha * opacity * mask + 255 * 255 / 2) / (255 * 255));
}

// TOP blended into BASE, weighted per pixel by layer_weight of TOP's alpha (255 without one),
// `opacity` and the grey mask (255 without one). The result has BASE's alpha if it has one,
// passed through, and colour if either input has. Throws a ToolError naming a file whose size
// differs from TOP's, a mask that is not plain grey, or an input too large to hold.
Image blend_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base,
                   std::optional<PngFile> mask, std::uint8_t opacity);

// TOP composited over BASE with their alpha channels (an image without one is opaque). The
// result has alpha, and colour if either input has.
Image merge_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base);

}  // namespace lightblend::tools
