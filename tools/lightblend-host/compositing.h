// Whole images composited through the plug-in, one call per row as an editor makes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image.h"
#include "layer_weight.h"
#include "plugin.h"
#include "png_files.h"

namespace lightblend::tools {

enum class Operation { blend, merge };

// What is done to every BASE: the operation, its mode and the plug-in that does it.
struct Compositing {
  const EntryPoints& plugin;
  std::int32_t mode;
  Operation operation;
};

// TOP blended into BASE, weighted per pixel by layer_weight of TOP's alpha (255 without one),
// `opacity` and the grey mask (255 without one). The result has BASE's alpha if it has one,
// passed through, and colour if either input has. Throws a ToolError naming a file whose size
// differs from TOP's, a mask that is not plain grey, or an input too large to hold.
Image blend_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base,
                   std::optional<PngFile> mask, std::uint8_t opacity);

// TOP composited over BASE with their alpha channels (an image without one is opaque). The
// result has alpha, and colour if either input has.
Image merge_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base);

// TOP with what weighs it, decoded once for any number of bases: TOP's pixels as its file has
// them, and the mask's.
struct Layer {
  std::string path;
  Image top;
  std::optional<Image> mask;
  std::uint8_t opacity = 255;

  std::uint64_t bytes() const;
};

// Checks the mask against TOP as blend_images does and decodes both. Throws a ToolError.
Layer decode_layer(PngFile top, std::optional<PngFile> mask, std::uint8_t opacity);

// The most memory composite_onto and the writing of its result hold at one time for `base`,
// which must be TOP's size. Throws a ToolError naming BASE if the sizes differ or the job needs
// more than `available`.
std::uint64_t memory_needed_onto(const Compositing& job, const Layer& layer, const PngFile& base,
                                 std::uint64_t available);

// The layer composited onto one BASE by the rules of blend_images and merge_images. Throws a
// ToolError naming BASE.
Image composite_onto(const Compositing& job, const Layer& layer, PngFile base);

}  // namespace lightblend::tools
