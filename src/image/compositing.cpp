/*
 * Runs a plug-in's blend or merge over a top and a base image, with an optional mask, in parallel
 * bands of rows. The work can start from files, from a layer whose top is already decoded, or from
 * decoded images, and each route ends in composite_views. That function copies inputs the output
 * would overwrite, then lets Rows feed the plug-in row by row, widening through scratch the rows
 * not yet in its layout. The file and layer routes check sizes and memory before they decode,
 * composite over the decoded base, and drop the filler byte last.
 */
#include "compositing.h"

#include <algorithm>
#include <cstring>

#include "png_decoding.h"
#include "png_encoding.h"
#include "text.h"

namespace lightblend::image {
namespace {

// The coordinates are 64-bit so that the products do not overflow an int on large images. Strides
// may be negative: at a row stride of -400, row 2 begins 800 bytes before `pixels`.
const std::uint8_t* pixel_of(const View& view, std::int64_t x, std::int64_t y) {
  return view.pixels + y * view.row_stride + x * view.pixel_stride;
}
std::uint8_t* pixel_of_out(const View& view, std::int64_t x, std::int64_t y) {
  return view.pixels + y * view.row_stride + x * view.pixel_stride;
}

// A view whose pixels lie side by side at `stride` bytes, as the plug-in reads a run.
bool is_run(const View& view, int stride) {
  // Both tests matter: a 3-component view at pixel stride 4 is no run of 4, because its fourth
  // byte is not part of the view.
  return view.components == stride && view.pixel_stride == stride;
}

// The same first pixel is not enough. With another stride, writing one pixel could change a
// different one that is still to be read.
bool same_view(const View& a, const View& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height &&
         a.components == b.components && a.row_stride == b.row_stride &&
         a.pixel_stride == b.pixel_stride;
}

// The first and one past the last byte a view may address.
struct Extent {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  // Half-open ranges, so [100, 200) and [200, 300) do not overlap. The empty extent {0, 0}
  // overlaps nothing, as no unsigned begin is below 0.
  bool overlaps(const Extent& other) const { return begin < other.end && other.begin < end; }
};

Extent extent_of(const View& view) {
  if (view.width == 0 || view.height == 0) {
    return {};
  }
  Extent extent;
  extent.begin = reinterpret_cast<std::uintptr_t>(view.pixels);
  extent.end = extent.begin + static_cast<std::uintptr_t>(view.components);
  const std::int64_t reaches[] = {(std::int64_t{view.height} - 1) * view.row_stride,
                                  (std::int64_t{view.width} - 1) * view.pixel_stride};
  // A negative stride extends the range downwards, a positive one upwards. With pixels at 1000, 3
  // components, width 10 at stride 3 and height 4 at stride -32, the reaches are -96 and 27, so
  // the extent runs from 904 to 1030.
  for (const std::int64_t reach : reaches) {
    if (reach < 0) {
      extent.begin -= static_cast<std::uintptr_t>(-reach);
    } else {
      extent.end += static_cast<std::uintptr_t>(reach);
    }
  }
  return extent;
}

// A packed copy of a view, for an input the output would overwrite before it is read.
Status detach(View& view, Buffer& copy) {
  const std::size_t row =
      static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.components);
  LIGHTBLEND_TRY(copy.allocate(std::uint64_t{row} * static_cast<std::uint64_t>(view.height)));
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      std::memcpy(copy.data() + static_cast<std::size_t>(y) * row +
                      static_cast<std::size_t>(x) * static_cast<std::size_t>(view.components),
                  pixel_of(view, x, y), static_cast<std::size_t>(view.components));
    }
  }
  // From here the view points into `copy`, which must live as long as the view is used;
  // composite_views keeps both in its own frame. The components stay the same, so a layout
  // computed from them still holds.
  view.pixels = copy.data();
  view.row_stride = static_cast<std::ptrdiff_t>(row);
  view.pixel_stride = view.components;
  return {};
}

// One row of a view in the plug-in's layout: `channels` channels, grey repeated into colour,
// then at `stride` > channels its alpha, or opaque where it has none, as the decoder widens.
void widen_row(const View& view, int y, int channels, int stride, std::uint8_t* to) {
  const int from_channels = channels_of(view.components);
  const bool alpha = has_alpha(view.components);
  for (int x = 0; x < view.width; ++x, to += stride) {
    const std::uint8_t* from = pixel_of(view, x, y);
    for (int c = 0; c < channels; ++c) {
      // With three channels at stride 4, a grey and alpha pixel {80, 200} becomes {80, 80, 80,
      // 200}, and a plain grey 80 becomes {80, 80, 80, 255}.
      to[c] = from[from_channels == channels ? c : 0];
    }
    if (stride > channels) {
      to[channels] = alpha ? from[from_channels] : 255;
    }
  }
}

// A packed run of `components` bytes a pixel written into a row of `out`.
void write_row(const std::uint8_t* from, int stride, const View& out, int y) {
  for (int x = 0; x < out.width; ++x, from += stride) {
    // Copies only the bytes `out` has: from a run at stride 4 into 3 components, the fourth byte
    // of each pixel is skipped.
    std::memcpy(pixel_of_out(out, x, y), from, static_cast<std::size_t>(out.components));
  }
}

// The rows of one composite: its views as the plug-in takes them and, per band of rows, scratch
// for the rows that are not.
class Rows {
 public:
  // Keeps references and the mask pointer, not copies, so the job and views must outlive the
  // object. Working in place needs the base to be the output and also a run at the plug-in's
  // stride; being the same view alone is not enough, since its rows might still need widening.
  Rows(const Job& job, const View& top, const View& base, const View* mask, const View& out)
      : job_(job),
        top_(top),
        base_(base),
        mask_(mask),
        out_(out),
        layout_(layout_of(top.components, base.components)),
        stride_(layout_.stride(job.operation)),
        in_place_(same_view(base, out) && is_run(base, stride_)),
        weighted_(layout_.top_alpha || mask != nullptr) {}

  // Rows [first, end), with scratch of their own.
  Status run(int first, int end) const {
    // The object is not changed by a run, so bands can share it across threads while each writes
    // to its own scratch and its own rows of the output.
    const std::size_t width = static_cast<std::size_t>(out_.width);
    const std::size_t run_bytes = width * static_cast<std::size_t>(stride_);
    // Sized from the output's width: 100 pixels at stride 4 need 3 * 400 + 100 = 1300 bytes. The
    // scratch is reused for each row of the band.
    Buffer scratch;
    // A top run, a base run, an output run and the weights.
    LIGHTBLEND_TRY(scratch.allocate(3 * std::uint64_t{run_bytes} + width));
    std::uint8_t* const top_run = scratch.data();
    std::uint8_t* const base_run = top_run + run_bytes;
    std::uint8_t* const out_run = base_run + run_bytes;
    std::uint8_t* const weights = out_run + run_bytes;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* top_row = top_row_at(y, top_run);
      if (job_.operation == Operation::blend) {
        blend_row(y, top_row, base_run, weights);
      } else {
        merge_row(y, top_row, base_run, out_run);
      }
    }
    return {};
  }

 private:
  const std::uint8_t* top_row_at(int y, std::uint8_t* scratch) const {
    // The plug-in gets the top as const, so a row already in its layout can be passed without a
    // copy.
    if (is_run(top_, stride_)) {
      return pixel_of(top_, 0, y);
    }
    widen_row(top_, y, layout_.channels, stride_, scratch);
    return scratch;
  }

  std::uint8_t* base_row_at(int y, std::uint8_t* scratch) const {
    // blend writes its result over the base row it is given. A base that is a run but not the
    // output therefore still goes through scratch, or the caller's base would be changed.
    if (in_place_) {
      return pixel_of_out(out_, 0, y);
    }
    widen_row(base_, y, layout_.channels, stride_, scratch);
    return scratch;
  }

  void blend_row(int y, const std::uint8_t* top_row, std::uint8_t* base_scratch,
                 std::uint8_t* weights) const {
    const std::int32_t channels = layout_.channels;
    std::uint8_t* base_row = base_row_at(y, base_scratch);
    const std::uint8_t* weight = &job_.opacity;
    // A weight stride of 0 makes every pixel use the single opacity byte, so nothing has to be
    // filled in when there is neither top alpha nor mask.
    std::int32_t weight_stride = 0;
    if (weighted_) {
      for (int x = 0; x < out_.width; ++x) {
        // The alpha follows the channels: with 3 channels at stride 4, pixel 2 has it at byte 2 *
        // 4 + 3 = 11. A missing alpha or mask counts as 255, full weight.
        const std::uint8_t alpha = layout_.top_alpha ? top_row[x * stride_ + channels] : 255;
        const std::uint8_t masked = mask_ != nullptr ? *pixel_of(*mask_, x, y) : 255;
        weights[x] = layer_weight(alpha, job_.opacity, masked);
      }
      weight = weights;
      weight_stride = 1;
    }
    // base_row is both input and output here. In place, the result is already where it belongs;
    // otherwise it sits in scratch and write_row copies it out.
    job_.plugin.blend(base_row, top_row, weight, stride_, weight_stride, channels, out_.width,
                      job_.mode);
    if (!in_place_) {
      write_row(base_row, stride_, out_, y);
    }
  }

  // Channels then alpha in every pixel: the alpha planes interleave with the runs, and the
  // plug-in's packed output has exactly this layout, so it may write over BASE in place.
  void merge_row(int y, const std::uint8_t* top_row, std::uint8_t* base_scratch,
                 std::uint8_t* out_scratch) const {
    const std::int32_t channels = layout_.channels;
    const std::uint8_t* base_row = base_scratch;
    // Unlike blend, merge has a separate output pointer and takes the base as const, so any base
    // that is a run can be passed directly, even when it is not the output.
    if (is_run(base_, stride_)) {
      base_row = pixel_of(base_, 0, y);
    } else {
      widen_row(base_, y, layout_.channels, stride_, base_scratch);
    }
    // An output in another layout gets its row through out_scratch, which is apart from the top
    // and base scratch, so the inputs stay whole while the plug-in writes. Neither the mask nor
    // the opacity enters a merge.
    const bool out_ready = in_place_ || is_run(out_, stride_);
    std::uint8_t* out_row = out_ready ? pixel_of_out(out_, 0, y) : out_scratch;
    job_.plugin.merge(out_row, top_row, base_row, top_row + channels, base_row + channels, stride_,
                      stride_, stride_, channels, out_.width, job_.mode);
    if (!out_ready) {
      write_row(out_row, stride_, out_, y);
    }
  }

  const Job& job_;
  const View& top_;
  const View& base_;
  const View* mask_;
  const View& out_;
  Layout layout_;
  int stride_;
  bool in_place_;
  bool weighted_;
};

Status require_memory_budget(const Subject& named, std::uint64_t width, std::uint64_t height,
                             std::uint64_t needed, const Limits& limits) {
  // An available memory of 0 means no budget is set, not that there is no room.
  return limits.memory_available == 0
             ? Status()
             : require_room(named, width, height, needed, limits.memory_available);
}

// A file with the components it is decoded at.
struct Decoding {
  const PngFile* file;
  int components;
};

// Every input is decoded at once, each holding its file and its decoder's buffers; then the
// decoded images stay while the result, if any, is encoded. A buffer the decoder does not take
// makes the job too large whatever memory there is. The inputs have one size by now, the
// first's, and the first is the file a failure names.
Status memory_needed(const std::vector<Decoding>& inputs, std::optional<int> out_components,
                     const Parallel& parallel, std::uint64_t& needed) {
  // `inputs` must not be empty. Its first entry supplies the size used for all of them and the
  // subject of a failure.
  const PngFile& first = *inputs.front().file;
  const std::uint64_t width = static_cast<std::uint64_t>(first.width());
  const std::uint64_t height = static_cast<std::uint64_t>(first.height());
  std::uint64_t decoding = 0;
  std::uint64_t decoded = 0;
  bool fits_decoder = true;
  for (const Decoding& input : inputs) {
    decoding += input.file->file_bytes() + decoding_bytes(*input.file, input.components);
    decoded += byte_count(width, height, input.components);
    fits_decoder = fits_decoder && decodable(*input.file, input.components);
  }
  const std::uint64_t encoding =
      decoded + (out_components ? encoding_bytes(first.width(), first.height(), *out_components,
                                                 true, parallel)
                                : 0);
  // The two phases follow each other, so the need is the larger one and not their sum. If decoding
  // takes 300 MiB, the decoded images 100 and the encoder 250, that is max(300, 100 + 250) = 350
  // MiB.
  needed = std::max(decoding, encoding);
  // Tested after the sum because the message states the amount; `needed` is set even when this
  // fails.
  if (!fits_decoder) {
    return Status::fail(Code::too_large,
                        "too large: " + size_text(width, height) + " needs " +
                            std::to_string(mebibytes_up(needed)) +
                            " MiB, and the PNG decoder takes at most 2 GiB",
                        first.subject());
  }
  return {};
}

// Decodes every input at the same time, each on a thread of its own where there are threads.
Status decode_all(const std::vector<Decoding>& inputs, const Parallel& parallel,
                  std::vector<Image>& images) {
  // Resized before any thread starts, so each task writes to its own element and the vector never
  // moves underneath them. The images keep the order of the inputs.
  images.resize(inputs.size());
  return parallel.for_each(inputs.size(), [&](std::size_t i) {
    return decode_png(*inputs[i].file, inputs[i].components, images[i]);
  });
}

Status check_mask(const PngFile& top, const PngFile* mask) {
  if (mask == nullptr) {
    return {};
  }
  // The size is checked before the components, so a mask wrong in both is reported for its size.
  LIGHTBLEND_TRY(require_size(mask->subject(), mask->width(), mask->height(), top.subject(),
                              top.width(), top.height()));
  return require_plain_grey(mask->subject(), mask->components());
}

// BASE decoded at the layout's stride becomes the result, in place.
Status composite_in_place(const Job& job, const View& top, Image& base, const View* mask,
                          const Parallel& parallel) {
  // Passing one view as both base and output is what lets Rows recognise the in-place case and
  // composite_views skip the copy of the base.
  const View base_view = base.view();
  return composite_views(job, top, base_view, mask, base_view, parallel);
}

// The result's components once the filler byte, where blend had one, is gone.
void drop_filler(Operation operation, const Layout& layout, Image& result) {
  // A base decoded at 4 components for a result of 3 loses the last byte of each pixel; with equal
  // counts the image stays as it is.
  if (result.components() > layout.out_components(operation)) {
    result.drop_last_component();
  }
}

std::vector<Decoding> layout_inputs(Operation operation, const Layout& layout, const PngFile& top,
                                    const PngFile& base, const PngFile* mask) {
  // The order is relied on elsewhere: composite_files takes image 0 as the top, 1 as the base and
  // 2 as the mask, and memory_needed names the first input in a failure. The top and base are
  // decoded straight at the plug-in's stride, whatever components their files have.
  std::vector<Decoding> inputs = {{&top, layout.stride(operation)},
                                  {&base, layout.stride(operation)}};
  if (mask != nullptr) {
    inputs.push_back({mask, 1});
  }
  return inputs;
}

}  // namespace

Status composite_files_memory(Operation operation, const PngFile& top, const PngFile& base,
                              const PngFile* mask, bool encoded, const Parallel& parallel,
                              std::uint64_t& bytes) {
  // Has to come first, because memory_needed counts every input at the size of the first. The mask
  // is checked for blend alone, the operation that uses it.
  LIGHTBLEND_TRY(require_size(base.subject(), base.width(), base.height(), top.subject(),
                              top.width(), top.height()));
  if (operation == Operation::blend) {
    LIGHTBLEND_TRY(check_mask(top, mask));
  }
  const Layout layout = layout_of(top.components(), base.components());
  return memory_needed(
      layout_inputs(operation, layout, top, base, mask),
      encoded ? std::optional<int>(layout.out_components(operation)) : std::nullopt, parallel,
      bytes);
}

// Treats components, pixels and rows as three axes and asks, from the smallest stride up, whether
// each step clears the span of the axes before it. Take 3 components, width 10 at stride 4, and
// several rows at stride 36: the reach grows from 2 to 2 + 9 * 4 = 38, and 36 does not clear it,
// whereas 40 would. False means no byte is shared. True can also be the answer for interleaved
// pixels that share none, such as offsets 0, 2, 4 and 3, 5, 7.
bool pixels_overlap(const View& view) {
  struct Axis {
    std::int64_t size, stride;
  };
  Axis axes[] = {
      {view.components, 1}, {view.width, view.pixel_stride}, {view.height, view.row_stride}};
  for (Axis& axis : axes) {
    // A view with no pixels, or none in a row, has nothing that could overlap.
    if (axis.size == 0) {
      return false;
    }
    // The sign only tells the direction of the steps, not how far apart they are.
    axis.stride = axis.stride < 0 ? -axis.stride : axis.stride;
  }
  std::sort(std::begin(axes), std::end(axes),
            [](const Axis& a, const Axis& b) { return a.stride < b.stride; });
  std::int64_t reach = 0;  // the span of the smaller axes, in bytes past the first
  for (const Axis& axis : axes) {
    // An axis of size 1 takes no step, so its stride does not matter, not even when it is 0.
    if (axis.size <= 1) {
      continue;
    }
    // `reach` is the offset of the last byte covered so far, so a stride equal to it lands on that
    // byte. Two pixels at stride 0 are caught here as well.
    if (axis.stride <= reach) {
      return true;
    }
    reach += (axis.size - 1) * axis.stride;
  }
  return false;
}

Status require_size(const Subject& image, std::uint64_t width, std::uint64_t height,
                    const Subject& reference, std::uint64_t reference_width,
                    std::uint64_t reference_height) {
  // `image` is the one the failure is about; `reference` only lends its name and size to the
  // message.
  if (width != reference_width || height != reference_height) {
    return Status::fail(Code::mismatch,
                        size_text(width, height) + " pixels, but " + reference.name + " is " +
                            size_text(reference_width, reference_height),
                        image);
  }
  return {};
}

Status require_plain_grey(const Subject& mask, int components) {
  if (components == 1) {
    return {};
  }
  // One component has already returned, so the last case is grey with alpha.
  const char* what = is_colour(components) && has_alpha(components) ? "colour and alpha"
                     : is_colour(components)                        ? "colour"
                                                                    : "alpha";
  return Status::fail(Code::mismatch,
                      std::string("a mask must be grey without alpha, and this one has ") + what,
                      mask);
}

Status require_room(const Subject& named, std::uint64_t width, std::uint64_t height,
                    std::uint64_t needed, std::uint64_t available) {
  // A need equal to the available memory passes. The shift rounds the available amount down, so
  // 100.9 MiB is shown as 100.
  if (needed > available) {
    return Status::fail(Code::too_large,
                        "too large: " + size_text(width, height) + " needs " +
                            std::to_string(mebibytes_up(needed)) + " MiB, and " +
                            std::to_string(available >> 20) + " MiB are available",
                        named);
  }
  return {};
}

Status composite_views(const Job& job, const View& top, const View& base, const View* mask,
                       const View& out, const Parallel& parallel) {
  // An empty output succeeds without a call to the plug-in. Otherwise the inputs are expected to
  // have the output's size: the scratch in Rows is sized from the output, while widen_row runs
  // over the input's own width.
  if (out.width == 0 || out.height == 0) {
    return {};
  }
  View inputs[3] = {top, base, mask != nullptr ? *mask : View{}};
  Buffer copies[3];
  const Extent written = extent_of(out);
  for (int i = 0; i < (mask != nullptr ? 3 : 2); ++i) {
    // Only the base may be the output itself, since each of its rows is read before or while that
    // same row is written. Any other overlap is copied first, because a write by one band could
    // change input rows that another has yet to read. The test compares whole extents, so
    // interleaved views that share no byte are copied too.
    const bool is_out = i == 1 && same_view(inputs[i], out);
    if (!is_out && extent_of(inputs[i]).overlaps(written)) {
      LIGHTBLEND_TRY(detach(inputs[i], copies[i]));
    }
  }
  const Rows rows(job, inputs[0], inputs[1], mask != nullptr ? &inputs[2] : nullptr, out);
  const int height = out.height;
  // At most one band per row, so that no band is empty when there are more threads than rows.
  const std::size_t bands =
      std::min<std::size_t>(parallel.threads(), static_cast<std::size_t>(height));
  return parallel.for_each(bands, [&](std::size_t band) {
    // Each band ends where the next begins, so every row is done once: 10 rows in 4 bands give
    // 0-2, 2-5, 5-7 and 7-10, the end excluded. The product is taken in 64 bits before the
    // division, as it could overflow an int.
    const auto first = static_cast<int>(static_cast<std::int64_t>(height) * band / bands);
    const auto end = static_cast<int>(static_cast<std::int64_t>(height) * (band + 1) / bands);
    return rows.run(first, end);
  });
}

Status composite_files(const Job& job, const PngFile& top, const PngFile& base, const PngFile* mask,
                       const Limits& limits, Image& result) {
  const Layout layout = layout_of(top.components(), base.components());
  std::uint64_t needed = 0;
  // Sizes, mask and memory are settled from the files before any pixel buffer is allocated, so an
  // oversized job fails here and not halfway through decoding.
  LIGHTBLEND_TRY(
      composite_files_memory(job.operation, top, base, mask, true, limits.parallel, needed));
  LIGHTBLEND_TRY(require_memory_budget(top.subject(), top.width(), top.height(), needed, limits));
  std::vector<Image> images;
  LIGHTBLEND_TRY(
      decode_all(layout_inputs(job.operation, layout, top, base, mask), limits.parallel, images));
  // composite_in_place takes a pointer to the mask's view, so the view is held here until the call
  // returns. A third image exists only when a mask was given.
  std::optional<View> mask_view;
  if (images.size() > 2) {
    mask_view = images[2].view();
  }
  LIGHTBLEND_TRY(composite_in_place(job, images[0].view(), images[1],
                                    mask_view ? &*mask_view : nullptr, limits.parallel));
  drop_filler(job.operation, layout, images[1]);
  // `result` is assigned only after every step has succeeded; on a failure it keeps what it held.
  result = std::move(images[1]);
  return {};
}

Status make_layer(const PngFile& top, const PngFile* mask, std::uint8_t opacity,
                  const Limits& limits, Layer& layer) {
  LIGHTBLEND_TRY(check_mask(top, mask));
  // The base is not known yet, and with it the plug-in's layout, so the top is decoded at its own
  // components. Rows widens it later where a base calls for that.
  std::vector<Decoding> inputs = {{&top, top.components()}};
  if (mask != nullptr) {
    inputs.push_back({mask, 1});
  }
  std::uint64_t needed = 0;
  // No output components are given, because a layer is only decoded here and not encoded.
  LIGHTBLEND_TRY(memory_needed(inputs, std::nullopt, limits.parallel, needed));
  LIGHTBLEND_TRY(require_memory_budget(top.subject(), top.width(), top.height(), needed, limits));
  std::vector<Image> images;
  LIGHTBLEND_TRY(decode_all(inputs, limits.parallel, images));
  layer.top = top.subject();
  layer.top_image = std::move(images[0]);
  // A layer that is filled again must not keep its former mask when the new one has none. The
  // layer is first touched after decoding succeeded, so a failure leaves it as it was.
  layer.mask.reset();
  if (images.size() > 1) {
    layer.mask = std::move(images[1]);
  }
  layer.opacity = opacity;
  return {};
}

Status layer_memory(const Layer& layer, Operation operation, const PngFile& base, bool encoded,
                    const Parallel& parallel, std::uint64_t& bytes) {
  const Image& top = layer.top_image;
  LIGHTBLEND_TRY(require_size(base.subject(), base.width(), base.height(), layer.top, top.width(),
                              top.height()));
  const Layout layout = layout_of(top.components(), base.components());
  // Only the base is counted: the layer's top and mask are decoded already and take no new memory,
  // however many bases they are used on.
  return memory_needed(
      {{&base, layout.stride(operation)}},
      encoded ? std::optional<int>(layout.out_components(operation)) : std::nullopt, parallel,
      bytes);
}

Status composite_layer(const Job& job, const Layer& layer, const PngFile& base,
                       const Limits& limits, Image& result) {
  std::uint64_t needed = 0;
  LIGHTBLEND_TRY(layer_memory(layer, job.operation, base, true, limits.parallel, needed));
  LIGHTBLEND_TRY(
      require_memory_budget(base.subject(), base.width(), base.height(), needed, limits));
  const Image& top = layer.top_image;
  const Layout layout = layout_of(top.components(), base.components());
  Image decoded;
  LIGHTBLEND_TRY(decode_png(base, layout.stride(job.operation), decoded));
  std::optional<View> mask_view;
  if (layer.mask) {
    mask_view = layer.mask->view();
  }
  // The layer's opacity replaces the job's, so whatever opacity the caller put in `job` has no
  // effect here.
  const Job weighted{job.plugin, job.mode, job.operation, layer.opacity};
  LIGHTBLEND_TRY(composite_in_place(weighted, top.view(), decoded,
                                    mask_view ? &*mask_view : nullptr, limits.parallel));
  drop_filler(job.operation, layout, decoded);
  result = std::move(decoded);
  return {};
}

Status composite_images(const Job& job, const Image& top, const Image& base, const Image* mask,
                        const Limits& limits, Image& result) {
  const Layout layout = layout_of(top.components(), base.components());
  const int components = layout.out_components(job.operation);
  // Only the new output is counted, as the inputs are in memory already. There is no file to name,
  // hence the empty subject.
  LIGHTBLEND_TRY(require_memory_budget(
      {}, static_cast<std::uint64_t>(top.width()), static_cast<std::uint64_t>(top.height()),
      byte_count(static_cast<std::uint64_t>(top.width()), static_cast<std::uint64_t>(top.height()),
                 components),
      limits));
  // The base is const, so the result gets an image of its own. It is allocated at the final
  // component count, which leaves no filler to drop; where that differs from the plug-in's stride,
  // Rows goes through scratch.
  Image out;
  LIGHTBLEND_TRY(out.allocate(top.width(), top.height(), components));
  std::optional<View> mask_view;
  if (mask != nullptr) {
    mask_view = mask->view();
  }
  LIGHTBLEND_TRY(composite_views(job, top.view(), base.view(), mask_view ? &*mask_view : nullptr,
                                 out.view(), limits.parallel));
  // The chunks come from the base alone; those of the top and the mask are not carried over.
  for (const Chunk& chunk : base.chunks()) {
    // A grey image's colour profile is itself grey, and no longer fits once the image is colour.
    if (std::memcmp(chunk.type.data(), "iCCP", 4) == 0 && !is_colour(base.components()) &&
        is_colour(components)) {
      continue;
    }
    // Copied and not moved, since the base stays the caller's. The copy can fail, and then
    // `result` has not been touched.
    Chunk kept;
    kept.type = chunk.type;
    LIGHTBLEND_TRY(kept.data.assign(chunk.data.bytes()));
    out.chunks().push_back(std::move(kept));
  }
  result = std::move(out);
  return {};
}

}  // namespace lightblend::image
