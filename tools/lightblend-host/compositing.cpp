#include "compositing.h"

#include "tool_error.h"

namespace lightblend::tools {
namespace {

std::string size_text(const PngFile& file) {
  return std::to_string(file.width()) + "x" + std::to_string(file.height());
}

void require_same_size(const PngFile& top, const PngFile& other) {
  if (other.width() != top.width() || other.height() != top.height()) {
    throw file_error(other.path(),
                     size_text(other) + " pixels, but " + top.path() + " is " + size_text(top));
  }
}

// Grey only if both are grey: the plug-in takes one channel count for both runs.
std::int32_t common_channels(const PngFile& top, const PngFile& base) {
  return is_colour(top.components()) || is_colour(base.components()) ? 3 : 1;
}

}  // namespace

Image blend_images(const EntryPoints& plugin, std::int32_t mode, const PngFile& top,
                   const PngFile& base, const PngFile* mask, std::uint8_t opacity) {
  require_same_size(top, base);
  if (mask != nullptr) {
    require_same_size(top, *mask);
  }
  // Both runs share one pixel stride, so TOP is decoded in BASE's layout; the plug-in neither
  // reads nor writes the alpha byte beyond the channels.
  const std::int32_t channels = common_channels(top, base);
  const int components = channels + (has_alpha(base.components()) ? 1 : 0);
  const Image top_pixels = top.decode(components);
  Image result = base.decode(components);
  const Image mask_pixels = mask != nullptr ? mask->decode(1) : Image();
  for (int y = 0; y < result.height; ++y) {
    const std::uint8_t* weights = mask != nullptr ? mask_pixels.row(y) : &opacity;
    const std::int32_t weight_stride = mask != nullptr ? 1 : 0;
    plugin.blend(result.row(y), top_pixels.row(y), weights, components, weight_stride, channels,
                 result.width, mode);
  }
  return result;
}

Image merge_images(const EntryPoints& plugin, std::int32_t mode, const PngFile& top,
                   const PngFile& base) {
  require_same_size(top, base);
  // Channels then alpha in every pixel: the alpha planes interleave with the runs, and the
  // plug-in's packed output has exactly this layout.
  const std::int32_t channels = common_channels(top, base);
  const int components = channels + 1;
  const Image top_pixels = top.decode(components);
  const Image base_pixels = base.decode(components);
  Image result(top.width(), top.height(), components);
  for (int y = 0; y < result.height; ++y) {
    const std::uint8_t* top_row = top_pixels.row(y);
    const std::uint8_t* base_row = base_pixels.row(y);
    plugin.merge(result.row(y), top_row, base_row, top_row + channels, base_row + channels,
                 components, components, components, channels, result.width, mode);
  }
  return result;
}

}  // namespace lightblend::tools
