// Whole images composited through the plug-in, one call per row as an editor makes them, by the
// tool's rules: the layer weight, grey promoted to colour, BASE's alpha kept by blend, the union
// of the alphas from merge, and the chunks of BASE carried into the result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image.h"
#include "image/layer_weight.h"
#include "lightblend_image.h"
#include "parallel.h"
#include "png_file.h"
#include "status.h"

namespace lightblend::image {

enum class Operation { blend = LIGHTBLEND_BLEND, merge = LIGHTBLEND_MERGE };

// How both runs lie in memory for the plug-in. Grey only if both are grey: the plug-in takes one
// channel count for both runs. Both share one pixel stride: with alpha on either side each pixel
// has a fourth (or second) byte, TOP's alpha or BASE's, which blend neither reads nor writes.
struct Layout {
  int channels;
  bool top_alpha;
  bool base_alpha;

  int stride(Operation operation) const {
    return channels + (operation == Operation::merge || top_alpha || base_alpha ? 1 : 0);
  }
  int out_components(Operation operation) const {
    return operation == Operation::merge ? channels + 1 : channels + (base_alpha ? 1 : 0);
  }
};

inline Layout layout_of(int top_components, int base_components) {
  return {is_colour(top_components) || is_colour(base_components) ? 3 : 1,
          has_alpha(top_components), has_alpha(base_components)};
}

// What is done to every BASE: the operation, its mode, the opacity (for blend) and the plug-in
// that does it.
struct Job {
  const lightblend_plugin& plugin;
  std::int32_t mode;
  Operation operation;
  std::uint8_t opacity = 255;
};

// The limits a job runs under.
struct Limits {
  const Parallel& parallel;
  std::uint64_t memory_available = 0;  // 0: none
};

// TOP onto BASE into `out`, all of TOP's size, `mask` a one-component view or null. `out` has
// the layout's out_components, or its stride where it is BASE itself (the filler byte then
// left as BASE had it). An input that overlaps `out`, unless it is `out` itself as BASE, is
// copied first. The views are checked by the caller.
Status composite_views(const Job& job, const View& top, const View& base, const View* mask,
                       const View& out, const Parallel& parallel);

// Whether two pixels of the view share a byte.
bool pixels_overlap(const View& view);

// TOP, BASE and the mask from their files, each decoded once, side by side, into the layout the
// plug-in takes; the result is BASE's image with BASE's chunks.
Status composite_files(const Job& job, const PngFile& top, const PngFile& base, const PngFile* mask,
                       const Limits& limits, Image& result);

// The memory composite_files needs, with the encoding of its result where `encoded`.
Status composite_files_memory(Operation operation, const PngFile& top, const PngFile& base,
                              const PngFile* mask, bool encoded, const Parallel& parallel,
                              std::uint64_t& bytes);

// TOP with what weighs it, decoded once for any number of bases: TOP's pixels as its file has
// them, and the mask's.
struct Layer {
  Subject top;
  Image top_image;
  std::optional<Image> mask;
  std::uint8_t opacity = 255;

  std::uint64_t bytes() const {
    return top_image.pixels().size() + (mask ? mask->pixels().size() : 0);
  }
};

Status make_layer(const PngFile& top, const PngFile* mask, std::uint8_t opacity,
                  const Limits& limits, Layer& layer);
// What composite_layer needs for BASE, the layer not counted.
Status layer_memory(const Layer& layer, Operation operation, const PngFile& base, bool encoded,
                    const Parallel& parallel, std::uint64_t& bytes);
Status composite_layer(const Job& job, const Layer& layer, const PngFile& base,
                       const Limits& limits, Image& result);

// Decoded TOP onto decoded BASE into a new image with BASE's chunks.
Status composite_images(const Job& job, const Image& top, const Image& base, const Image* mask,
                        const Limits& limits, Image& result);

// The checks every form of input goes through, named by their subjects: one size, and a mask
// that is grey without alpha.
Status require_size(const Subject& image, std::uint64_t width, std::uint64_t height,
                    const Subject& reference, std::uint64_t reference_width,
                    std::uint64_t reference_height);
Status require_plain_grey(const Subject& mask, int components);

// "too large: W×H needs N MiB, and M MiB are available" if `needed` exceeds what is available.
Status require_room(const Subject& named, std::uint64_t width, std::uint64_t height,
                    std::uint64_t needed, std::uint64_t available);

}  // namespace lightblend::image
