#include "compositing.h"

#include <algorithm>
#include <future>
#include <span>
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

void require_size(const PngFile& file, int width, int height, const std::string& top_path) {
  if (file.width() != width || file.height() != height) {
    throw file_error(file.path(), size_text(file) + " pixels, but " + top_path + " is " +
                                      size_text(width, height));
  }
}

void require_same_size(const PngFile& top, const PngFile& other) {
  require_size(other, top.width(), top.height(), top.path());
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

// How both runs lie in memory for the plug-in. Grey only if both are grey: the plug-in takes one
// channel count for both runs. Both share one pixel stride: with alpha on either side each pixel
// has a fourth (or second) byte, TOP's alpha or BASE's, which blend neither reads nor writes.
struct Layout {
  std::int32_t channels;
  bool top_alpha;
  bool base_alpha;

  int stride(Operation operation) const {
    return channels + (operation == Operation::merge || top_alpha || base_alpha ? 1 : 0);
  }
};

Layout layout_of(int top_components, int base_components) {
  return {is_colour(top_components) || is_colour(base_components) ? 3 : 1,
          has_alpha(top_components), has_alpha(base_components)};
}

struct Decoding {
  PngFile file;
  int components;
};

// What forecasting needs of an input: its header, read, and how it will be decoded.
struct Forecast {
  const PngFile& file;
  int components;
};

std::uint64_t mebibytes(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// Every input is decoded at once, each holding its file and its decoder's stages; then the
// decoded images stay while the result, if any, is encoded. A buffer the PNG codec cannot count
// makes the job too large whatever memory there is. The inputs have one size by now, the
// first's, and the first is the file a failure names.
std::uint64_t memory_needed(std::span<const Forecast> inputs, std::optional<int> out_components) {
  const PngFile& first = inputs.front().file;
  const std::uint64_t pixels = std::uint64_t(first.width()) * std::uint64_t(first.height());
  std::uint64_t decoding = 0;
  std::uint64_t decoded = 0;
  bool decodable = true;
  for (const Forecast& input : inputs) {
    decoding += input.file.file_bytes() + input.file.decoding_bytes(input.components);
    decoded += pixels * std::uint64_t(input.components);
    decodable = decodable && input.file.decodable(input.components);
  }
  const std::uint64_t encoding =
      decoded +
      (out_components ? encoding_bytes(first.width(), first.height(), *out_components) : 0);
  const std::uint64_t needed = std::max(decoding, encoding);
  if (!decodable) {
    throw file_error(first.path(), "too large: " + size_text(first) + " needs " +
                                       std::to_string(mebibytes(needed)) +
                                       " MiB, and the PNG decoder takes at most 2 GiB");
  }
  return needed;
}

// A job that cannot have what it needs fails before anything is allocated.
void require_room(const PngFile& named, std::uint64_t needed, std::uint64_t available) {
  if (needed > available) {
    throw file_error(named.path(), "too large: " + size_text(named) + " needs " +
                                       std::to_string(mebibytes(needed)) + " MiB, and " +
                                       std::to_string(available >> 20) + " MiB are available");
  }
}

std::vector<Forecast> each(const std::vector<Decoding>& inputs) {
  std::vector<Forecast> forecasts;
  for (const Decoding& input : inputs) {
    forecasts.push_back({input.file, input.components});
  }
  return forecasts;
}

void require_room(const std::vector<Decoding>& inputs, int out_components) {
  require_room(inputs.front().file, memory_needed(each(inputs), out_components),
               memory_available());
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

// TOP's rows as the plug-in takes them: as decoded when they already have the layout, else
// widened one row at a time, grey repeated into colour and a missing alpha opaque, as the
// decoder itself widens them.
class TopRows {
 public:
  TopRows(const Image& top, int channels, int stride)
      : top_(top), channels_(channels), stride_(stride) {
    if (top.components() != stride) {
      row_.resize(static_cast<std::size_t>(top.width()) * static_cast<std::size_t>(stride));
    }
  }

  const std::uint8_t* row(int y) {
    const std::uint8_t* from = top_.row(y);
    if (row_.empty()) {
      return from;
    }
    const int from_components = top_.components();
    const int from_channels = is_colour(from_components) ? 3 : 1;
    std::uint8_t* to = row_.data();
    for (int x = 0; x < top_.width(); ++x, from += from_components, to += stride_) {
      for (int c = 0; c < channels_; ++c) {
        to[c] = from[from_channels == channels_ ? c : 0];
      }
      if (stride_ > channels_) {
        to[channels_] = has_alpha(from_components) ? from[from_channels] : 255;
      }
    }
    return row_.data();
  }

 private:
  const Image& top_;
  int channels_;
  int stride_;
  std::vector<std::uint8_t> row_;
};

// BASE, decoded at the layout's stride, becomes the result.
Image blend_decoded(const EntryPoints& plugin, std::int32_t mode, const Layout& layout,
                    const Image& top, Image base, const Image* mask, std::uint8_t opacity) {
  const std::int32_t channels = layout.channels;
  const int stride = layout.stride(Operation::blend);
  TopRows top_rows(top, channels, stride);
  std::vector<std::uint8_t> weights(static_cast<std::size_t>(base.width()));
  for (int y = 0; y < base.height(); ++y) {
    const std::uint8_t* top_row = top_rows.row(y);
    const std::uint8_t* weight = &opacity;
    std::int32_t weight_stride = 0;
    if (layout.top_alpha || mask != nullptr) {
      for (int x = 0; x < base.width(); ++x) {
        const std::uint8_t alpha = layout.top_alpha ? top_row[x * stride + channels] : 255;
        const std::uint8_t masked = mask != nullptr ? mask->row(y)[x] : 255;
        weights[x] = layer_weight(alpha, opacity, masked);
      }
      weight = weights.data();
      weight_stride = 1;
    }
    plugin.blend(base.row(y), top_row, weight, stride, weight_stride, channels, base.width(), mode);
  }
  if (!layout.base_alpha && stride > channels) {
    base.drop_last_component();
  }
  return base;
}

// Channels then alpha in every pixel: the alpha planes interleave with the runs, and the
// plug-in's packed output has exactly this layout, so it writes over BASE in place.
Image merge_decoded(const EntryPoints& plugin, std::int32_t mode, const Layout& layout,
                    const Image& top, Image base) {
  const std::int32_t channels = layout.channels;
  const int components = layout.stride(Operation::merge);
  TopRows top_rows(top, channels, components);
  for (int y = 0; y < base.height(); ++y) {
    const std::uint8_t* top_row = top_rows.row(y);
    std::uint8_t* base_row = base.row(y);
    plugin.merge(base_row, top_row, base_row, top_row + channels, base_row + channels, components,
                 components, components, channels, base.width(), mode);
  }
  return base;
}

int out_components(Operation operation, const Layout& layout) {
  return operation == Operation::merge ? layout.stride(operation)
                                       : layout.channels + (layout.base_alpha ? 1 : 0);
}

// TOP and BASE both decoded straight into the plug-in's layout.
std::vector<Image> decode_inputs(Operation operation, const Layout& layout, PngFile top,
                                 PngFile base, std::optional<PngFile> mask) {
  std::vector<Decoding> inputs;
  inputs.push_back({std::move(top), layout.stride(operation)});
  inputs.push_back({std::move(base), layout.stride(operation)});
  if (mask) {
    inputs.push_back({std::move(*mask), 1});
  }
  require_room(inputs, out_components(operation, layout));
  return decode_all(std::move(inputs));
}

void check_mask(const PngFile& top, const std::optional<PngFile>& mask) {
  if (mask) {
    require_same_size(top, *mask);
    require_plain_grey(*mask);
  }
}

}  // namespace

Image blend_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base,
                   std::optional<PngFile> mask, std::uint8_t opacity) {
  require_same_size(top, base);
  check_mask(top, mask);
  const Layout layout = layout_of(top.components(), base.components());
  std::vector<Image> images =
      decode_inputs(Operation::blend, layout, std::move(top), std::move(base), std::move(mask));
  return blend_decoded(plugin, mode, layout, images[0], std::move(images[1]),
                       images.size() > 2 ? &images[2] : nullptr, opacity);
}

Image merge_images(const EntryPoints& plugin, std::int32_t mode, PngFile top, PngFile base) {
  require_same_size(top, base);
  const Layout layout = layout_of(top.components(), base.components());
  std::vector<Image> images =
      decode_inputs(Operation::merge, layout, std::move(top), std::move(base), std::nullopt);
  return merge_decoded(plugin, mode, layout, images[0], std::move(images[1]));
}

std::uint64_t Layer::bytes() const {
  return top.bytes().size() + (mask ? mask->bytes().size() : 0);
}

Layer decode_layer(PngFile top, std::optional<PngFile> mask, std::uint8_t opacity) {
  check_mask(top, mask);
  Layer layer{top.path(), {}, std::nullopt, opacity};
  const int top_components = top.components();
  std::vector<Decoding> inputs;
  inputs.push_back({std::move(top), top_components});
  if (mask) {
    inputs.push_back({std::move(*mask), 1});
  }
  require_room(inputs.front().file, memory_needed(each(inputs), std::nullopt), memory_available());
  std::vector<Image> images = decode_all(std::move(inputs));
  layer.top = std::move(images[0]);
  if (images.size() > 1) {
    layer.mask = std::move(images[1]);
  }
  return layer;
}

std::uint64_t memory_needed_onto(const Compositing& job, const Layer& layer, const PngFile& base,
                                 std::uint64_t available) {
  const Image& top = layer.top;
  require_size(base, top.width(), top.height(), layer.path);
  const Layout layout = layout_of(top.components(), base.components());
  const Forecast input{base, layout.stride(job.operation)};
  const std::uint64_t needed = memory_needed({&input, 1}, out_components(job.operation, layout));
  require_room(base, needed, available);
  return needed;
}

Image composite_onto(const Compositing& job, const Layer& layer, PngFile base) {
  const Image& top = layer.top;
  require_size(base, top.width(), top.height(), layer.path);
  const Layout layout = layout_of(top.components(), base.components());
  Image decoded = std::move(base).decode(layout.stride(job.operation));
  if (job.operation == Operation::merge) {
    return merge_decoded(job.plugin, job.mode, layout, top, std::move(decoded));
  }
  return blend_decoded(job.plugin, job.mode, layout, top, std::move(decoded),
                       layer.mask ? &*layer.mask : nullptr, layer.opacity);
}

}  // namespace lightblend::tools
