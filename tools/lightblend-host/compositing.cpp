#include "compositing.h"

#include <algorithm>
#include <future>
#include <vector>

#include "parallel.h"
#include "platform.h"
#include "tool_error.h"

namespace lightblend::tools {
namespace {

std::string size_text(int width, int height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

std::string size_text(const PngFile& file) { return size_text(file.width(), file.height()); }

void require_same_size(const PngFile& top, const PngFile& other) {
  if (other.width() != top.width() || other.height() != top.height()) {
    throw file_error(other.path(),
                     size_text(other) + " pixels, but " + top.path() + " is " + size_text(top));
  }
}

void require_plain_grey(const PngFile& mask) {
  if (!mask.plain_grey()) {
    const int components = mask.components();
    const std::string what = is_colour(components) && has_alpha(components) ? "colour and alpha"
                             : is_colour(components)                        ? "colour"
                                                                            : "alpha";
    throw file_error(mask.path(), "a mask must be grey without alpha, and this one has " + what);
  }
}

// Grey only if both are grey: the plug-in takes one channel count for both runs.
std::int32_t common_channels(const PngFile& top, const PngFile& base) {
  return is_colour(top.components()) || is_colour(base.components()) ? 3 : 1;
}

struct Decoding {
  PngFile file;
  int components;
};

std::uint64_t mebibytes(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// Every input is decoded at once, each holding its file and its decoder's stages; then the
// decoded images stay while the result is encoded. A job that cannot have that much fails
// before anything is allocated, and so does one with a buffer the PNG codec cannot count. The
// inputs have one size, TOP's, by now.
void require_room(const std::vector<Decoding>& inputs, int out_components) {
  const PngFile& top = inputs.front().file;
  const std::uint64_t pixels = std::uint64_t(top.width()) * std::uint64_t(top.height());
  std::uint64_t decoding = 0;
  std::uint64_t decoded = 0;
  bool decodable = true;
  for (const Decoding& input : inputs) {
    decoding += input.file.file_bytes() + input.file.decoding_bytes(input.components);
    decoded += pixels * std::uint64_t(input.components);
    decodable = decodable && input.file.decodable(input.components);
  }
  const std::uint64_t encoding =
      decoded + encoding_bytes(top.width(), top.height(), out_components);
  const std::uint64_t needed = std::max(decoding, encoding);
  const std::uint64_t available = memory_available();
  const std::string too_large =
      "too large: " + size_text(top) + " needs " + std::to_string(mebibytes(needed)) + " MiB";
  if (!decodable) {
    throw file_error(top.path(), too_large + ", and the PNG decoder takes at most 2 GiB");
  }
  if (needed > available) {
    throw file_error(top.path(),
                     too_large + ", and " + std::to_string(available >> 20) + " MiB are available");
  }
}

// Decodes every input at the same time, each on its own thread.
std::vector<Image> decode_all(std::vector<Decoding> inputs) {
  std::vector<std::future<Image>> pending;
  for (Decoding& input : inputs) {
    pending.push_back(
        start_beside([&input] { return std::move(input.file).decode(input.components); }));
  }
  std::vector<Image> images;
  for (std::future<Image>& image : pending) {
    images.push_back(image.get());
  }
  return images;
}

}  // namespace

Image blend_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base,
                   std::optional<PngFile> mask, std::uint8_t opacity) {
  require_same_size(top, base);
  if (mask) {
    require_same_size(top, *mask);
    require_plain_grey(*mask);
  }
  // Both runs share one pixel stride. With alpha on either side each pixel has a fourth (or
  // second) byte: TOP's alpha or BASE's, which the plug-in neither reads nor writes.
  const std::int32_t channels = common_channels(top, base);
  const bool top_alpha = has_alpha(top.components());
  const bool base_alpha = has_alpha(base.components());
  const int stride = channels + (top_alpha || base_alpha ? 1 : 0);
  std::vector<Decoding> inputs;
  inputs.push_back({std::move(top), stride});
  inputs.push_back({std::move(base), stride});
  if (mask) {
    inputs.push_back({std::move(*mask), 1});
  }
  require_room(inputs, channels + (base_alpha ? 1 : 0));
  std::vector<Image> images = decode_all(std::move(inputs));
  const Image& top_pixels = images[0];
  Image& result = images[1];
  const Image* mask_pixels = images.size() > 2 ? &images[2] : nullptr;

  std::vector<std::uint8_t> weights(static_cast<std::size_t>(result.width()));
  for (int y = 0; y < result.height(); ++y) {
    const std::uint8_t* top_row = top_pixels.row(y);
    const std::uint8_t* weight = &opacity;
    std::int32_t weight_stride = 0;
    if (top_alpha || mask_pixels != nullptr) {
      for (int x = 0; x < result.width(); ++x) {
        const std::uint8_t alpha = top_alpha ? top_row[x * stride + channels] : 255;
        const std::uint8_t masked = mask_pixels != nullptr ? mask_pixels->row(y)[x] : 255;
        weights[x] = layer_weight(alpha, opacity, masked);
      }
      weight = weights.data();
      weight_stride = 1;
    }
    plugin.blend(result.row(y), top_row, weight, stride, weight_stride, channels, result.width(),
                 mode);
  }
  if (!base_alpha && stride > channels) {
    result.drop_last_component();
  }
  return std::move(result);
}

Image merge_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base) {
  require_same_size(top, base);
  // Channels then alpha in every pixel: the alpha planes interleave with the runs, and the
  // plug-in's packed output has exactly this layout, so it writes over BASE in place.
  const std::int32_t channels = common_channels(top, base);
  const int components = channels + 1;
  std::vector<Decoding> inputs;
  inputs.push_back({std::move(top), components});
  inputs.push_back({std::move(base), components});
  require_room(inputs, components);
  std::vector<Image> images = decode_all(std::move(inputs));
  const Image& top_pixels = images[0];
  Image& result = images[1];
  for (int y = 0; y < result.height(); ++y) {
    const std::uint8_t* top_row = top_pixels.row(y);
    std::uint8_t* base_row = result.row(y);
    plugin.merge(base_row, top_row, base_row, top_row + channels, base_row + channels, components,
                 components, components, channels, result.width(), mode);
  }
  return std::move(result);
}

}  // namespace lightblend::tools
