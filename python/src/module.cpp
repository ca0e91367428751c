// The numpy face of the plug-in: whole images in one call, cut into runs for the library's
// blend() and merge(), with the interpreter lock released while the pixels are worked.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "compositing/mode_names.h"
#include "lightblend.h"

namespace py = pybind11;

namespace lightblend_python {
namespace {

using Index = std::ptrdiff_t;

// Runs are cut into segments of at most this many pixels: the scratch rows of a segment stay in
// the first-level cache, and every count fits the library's 32-bit arguments.
constexpr Index segment_pixels = 4096;

// The English name of a mode, from the library's one list of modes: the catalogue that the
// library exports has keys and display names alone.
std::string english_name(std::int32_t index) {
  const lightblend::ModeName* mode = lightblend::mode_name(index);
  return mode != nullptr ? mode->name : std::string();
}

struct Mode {
  std::int32_t index;
  std::string key;
  std::string name;
  py::bytes display_name;
};

const std::vector<Mode>& catalogue() {
  static const std::vector<Mode> modes = [] {
    std::vector<Mode> list;
    for (std::int32_t index = 0; index < get_blend_func_count(); ++index) {
      const std::string key = get_blend_func_key(index);
      list.push_back({index, key, english_name(index), py::bytes(get_blend_func_name(index))});
    }
    return list;
  }();
  return modes;
}

[[noreturn]] void unknown_mode(const std::string& what) {
  std::string message = "unknown mode " + what + "; the modes are";
  for (const Mode& mode : catalogue()) {
    message += (mode.index ? ", " : " ") + std::to_string(mode.index) + " '" + mode.key + "' '" +
               mode.name + "'";
  }
  throw py::value_error(message);
}

// An integer argument: a Python int or anything with __index__ (numpy's integer scalars), but
// not a bool; saturated to the range of long long, which every check below lies inside.
std::optional<long long> integer_of(py::handle value) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    return std::nullopt;
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow) return overflow > 0 ? INT64_MAX : INT64_MIN;
  return number;
}

const char* type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A mode by its index, its key exactly, or its English name as lightblend-host takes it.
std::int32_t mode_index(py::handle mode) {
  if (const std::optional<long long> index = integer_of(mode)) {
    if (*index < 0 || *index >= static_cast<long long>(catalogue().size())) {
      unknown_mode(py::str(mode).cast<std::string>());
    }
    return static_cast<std::int32_t>(*index);
  }
  if (py::isinstance<py::str>(mode)) {
    const std::string text = mode.cast<std::string>();
    for (const Mode& known : catalogue()) {
      if (text == known.key || lightblend::types_english_name(text, known.name)) return known.index;
    }
    unknown_mode("'" + text + "'");
  }
  throw py::type_error(std::string("mode must be an int or a str, not ") + type_name(mode));
}

std::uint8_t byte_value(py::handle value, const char* what) {
  const std::optional<long long> number = integer_of(value);
  if (!number) {
    throw py::type_error(std::string(what) +
                         " must be an int from 0 to 255 or a uint8 array, not " + type_name(value));
  }
  if (*number < 0 || *number > 255) {
    throw py::value_error(std::string(what) + " must be from 0 to 255, not " +
                          py::str(value).cast<std::string>());
  }
  return static_cast<std::uint8_t>(*number);
}

// An image: height rows of width pixels of depth bytes, at any byte strides.
struct Image {
  py::array array;  // keeps the memory alive while the lock is released
  std::uint8_t* data = nullptr;
  Index height = 0, width = 0, depth = 1;
  Index row_stride = 0, pixel_stride = 0, channel_stride = 1;

  std::uint8_t* pixel(Index y, Index x) const { return data + y * row_stride + x * pixel_stride; }
  bool same_layout(const Image& other) const {
    return data == other.data && height == other.height && width == other.width &&
           depth == other.depth && row_stride == other.row_stride &&
           pixel_stride == other.pixel_stride && channel_stride == other.channel_stride;
  }
};

std::string shape_text(const Image& image) {
  std::string text = "(" + std::to_string(image.height) + ", " + std::to_string(image.width);
  if (image.array.ndim() == 3) text += ", " + std::to_string(image.depth);
  return text + ")";
}

py::array uint8_array(py::handle object, const char* what) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(what) + " must be a numpy array of uint8, not " +
                         type_name(object));
  }
  py::array array = py::reinterpret_borrow<py::array>(object);
  const py::dtype type = array.dtype();
  if (type.kind() != 'u' || type.itemsize() != 1) {
    throw py::type_error(std::string(what) + " must have dtype uint8, not " +
                         py::str(type.attr("name")).cast<std::string>());
  }
  return array;
}

// The first and one past the last byte an image may address.
struct Extent {
  std::uintptr_t begin, end;
  bool overlaps(const Extent& other) const { return begin < other.end && other.begin < end; }
};

Extent extent(const Image& image) {
  std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(image.data);
  std::uintptr_t end = begin + 1;
  const Index sizes[] = {image.height, image.width, image.depth};
  const Index strides[] = {image.row_stride, image.pixel_stride, image.channel_stride};
  for (int axis = 0; axis < 3; ++axis) {
    const Index reach = (sizes[axis] - 1) * strides[axis];
    if (reach < 0) {
      begin -= static_cast<std::uintptr_t>(-reach);
    } else {
      end += static_cast<std::uintptr_t>(reach);
    }
  }
  return {begin, end};
}

// Whether two different elements of an output share a byte, as a broadcast view or a view from
// as_strided can: a result written there would depend on the order of the writes.
bool elements_overlap(const Image& image) {
  struct Axis {
    Index size, stride;
  };
  Axis axes[] = {{image.height, image.row_stride},
                 {image.width, image.pixel_stride},
                 {image.depth, image.channel_stride}};
  for (Axis& axis : axes) {
    if (axis.size == 0) return false;
    axis.stride = axis.stride < 0 ? -axis.stride : axis.stride;
  }
  std::sort(std::begin(axes), std::end(axes),
            [](const Axis& a, const Axis& b) { return a.stride < b.stride; });
  Index reach = 0;  // the span of the smaller axes, in bytes past the first
  for (const Axis& axis : axes) {
    if (axis.size <= 1) continue;
    if (axis.stride <= reach) return true;
    reach += (axis.size - 1) * axis.stride;
  }
  return false;
}

Image image_of(py::handle object, const char* what, bool writable) {
  Image image;
  image.array = uint8_array(object, what);
  const py::array& array = image.array;
  if (array.ndim() != 2 && array.ndim() != 3) {
    throw py::value_error(std::string(what) + " must have shape (H, W) or (H, W, C), not " +
                          std::to_string(array.ndim()) + " dimensions");
  }
  image.height = array.shape(0);
  image.width = array.shape(1);
  image.row_stride = array.strides(0);
  image.pixel_stride = array.strides(1);
  if (array.ndim() == 3) {
    image.depth = array.shape(2);
    image.channel_stride = array.strides(2);
    if (image.depth < 1 || image.depth > 4) {
      throw py::value_error(std::string(what) + " must have 1 to 4 channels, not " +
                            std::to_string(image.depth));
    }
  }
  if (writable) {
    if (!array.writeable()) throw py::value_error(std::string(what) + " is read-only");
    if (elements_overlap(image)) {
      throw py::value_error(std::string(what) + " has elements that share memory");
    }
    image.data = static_cast<std::uint8_t*>(image.array.mutable_data());
  } else {
    image.data = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(array.data()));
  }
  return image;
}

void require_size(const Image& image, const char* what, const Image& reference,
                  const char* reference_what) {
  if (image.height != reference.height || image.width != reference.width) {
    throw py::value_error(std::string(what) + " has shape " + shape_text(image) + ", but " +
                          reference_what + " has " + shape_text(reference));
  }
}

// A byte per pixel: a plane of an array, an array's own last channel, or one constant.
struct Plane {
  const std::uint8_t* data = nullptr;  // none for a constant
  Index row_stride = 0, stride = 0;
  std::uint8_t constant = 255;

  static Plane of_constant(std::uint8_t value) {
    Plane plane;
    plane.constant = value;
    return plane;
  }
  static Plane of_channel(const Image& image, Index channel) {
    return {image.data + channel * image.channel_stride, image.row_stride, image.pixel_stride};
  }
  bool is_constant() const { return data == nullptr; }
  const std::uint8_t* at(Index y, Index x) const {
    return is_constant() ? &constant : data + y * row_stride + x * stride;
  }
};

Plane plane_argument(py::handle object, const char* what, const Image& reference,
                     const char* reference_what, std::optional<Image>& image) {
  if (!py::isinstance<py::array>(object)) return Plane::of_constant(byte_value(object, what));
  image = image_of(object, what, false);
  if (image->array.ndim() != 2) {
    throw py::value_error(std::string(what) + " must have shape (H, W), not " + shape_text(*image));
  }
  require_size(*image, what, reference, reference_what);
  return Plane::of_channel(*image, 0);
}

// Copies of inputs that share memory with the output, so that every pixel is computed from the
// inputs as they were before the call, whatever the views.
struct Copies {
  std::vector<std::vector<std::uint8_t>> buffers;

  void detach(Image& input) {
    std::vector<std::uint8_t>& copy =
        buffers.emplace_back(static_cast<std::size_t>(input.height * input.width * input.depth));
    std::uint8_t* to = copy.data();
    for (Index y = 0; y < input.height; ++y) {
      for (Index x = 0; x < input.width; ++x) {
        const std::uint8_t* from = input.pixel(y, x);
        for (Index c = 0; c < input.depth; ++c) *to++ = from[c * input.channel_stride];
      }
    }
    input.data = copy.data();
    input.row_stride = input.width * input.depth;
    input.pixel_stride = input.depth;
    input.channel_stride = 1;
  }
};

bool fits_stride(Index stride) { return stride >= 0 && stride <= INT32_MAX; }

// A pixel run the library can read as it is: channels one byte apart, pixels a fitting stride.
bool run_ready(const Image& image, Index stride, std::int32_t channels) {
  return (channels == 1 || image.channel_stride == 1) && stride >= 1 && fits_stride(stride);
}

void gather(std::uint8_t* to, const std::uint8_t* from, Index stride, Index channel_stride,
            std::int32_t channels, Index count) {
  for (Index x = 0; x < count; ++x, from += stride) {
    for (std::int32_t c = 0; c < channels; ++c) *to++ = from[c * channel_stride];
  }
}

void scatter(std::uint8_t* to, Index stride, Index channel_stride, const std::uint8_t* from,
             std::int32_t channels, Index count) {
  for (Index x = 0; x < count; ++x, to += stride) {
    for (std::int32_t c = 0; c < channels; ++c) to[c * channel_stride] = *from++;
  }
}

// lightblend-host's layer weight: alpha, opacity and mask as fractions of 255, multiplied and
// rounded to the nearest byte (255 × 255 is odd, so no product is halfway).
std::uint8_t layer_weight(unsigned alpha, unsigned opacity, unsigned mask) {
  return static_cast<std::uint8_t>((alpha * opacity * mask + 32512u) / 65025u);
}

// One segment's view of a plane: a pointer and a stride the library takes, gathered into
// scratch where the plane's own stride does not fit.
// The same run walked from its last pixel, so that its stride goes forwards in memory: the
// pixels are independent, so the order in which the library takes them is free.
template <class Byte>
void from_last_pixel(Index count, Byte*& first, Index& stride) {
  first += (count - 1) * stride;
  stride = -stride;
}

struct PlaneRun {
  const std::uint8_t* data;
  std::int32_t stride;
};

PlaneRun plane_run(const Plane& plane, const std::uint8_t* first, Index stride, Index count,
                   std::uint8_t* scratch) {
  if (plane.is_constant()) return {first, 0};
  if (fits_stride(stride)) return {first, static_cast<std::int32_t>(stride)};
  gather(scratch, first, stride, 1, 1, count);
  return {scratch, 1};
}

struct Scratch {
  std::vector<std::uint8_t> base, top, weights, out, top_alpha, base_alpha;
};

struct BlendJob {
  Image base, top;
  std::int32_t channels, mode;
  bool top_has_alpha;
  Plane mask;
  std::uint8_t opacity;

  void prepare(Scratch& scratch) const {
    const auto size = static_cast<std::size_t>(segment_pixels);
    scratch.base.resize(size * 3);
    scratch.top.resize(size * 3);
    scratch.weights.resize(size);
  }

  // Pixels [x, x + count) of row y; count at most segment_pixels.
  void run(Index y, Index x, Index count, Scratch& scratch) const {
    std::uint8_t* base_first = base.pixel(y, x);
    const std::uint8_t* top_first = top.pixel(y, x);
    const std::uint8_t* mask_first = mask.at(y, x);
    Index base_stride = base.pixel_stride, top_stride = top.pixel_stride;
    Index mask_stride = mask.stride;
    if (count == 1) {
      base_stride = top_stride = channels;
    } else if (base_stride < 0) {
      from_last_pixel(count, base_first, base_stride);
      from_last_pixel(count, top_first, top_stride);
      from_last_pixel(count, mask_first, mask_stride);
    }

    PlaneRun weights;
    if (top_has_alpha || (opacity != 255 && !mask.is_constant())) {
      const std::uint8_t* alpha = top_first + channels * top.channel_stride;
      for (Index i = 0; i < count; ++i) {
        const unsigned a = top_has_alpha ? alpha[i * top_stride] : 255u;
        scratch.weights[static_cast<std::size_t>(i)] =
            layer_weight(a, opacity, mask_first[i * mask_stride]);
      }
      weights = {scratch.weights.data(), 1};
    } else {
      weights = plane_run(mask, mask_first, mask_stride, count, scratch.weights.data());
    }

    const auto n = static_cast<std::int32_t>(count);
    if (base_stride == top_stride && run_ready(base, base_stride, channels) &&
        run_ready(top, top_stride, channels)) {
      blend(base_first, top_first, weights.data, static_cast<std::int32_t>(base_stride),
            weights.stride, channels, n, mode);
      return;
    }
    gather(scratch.base.data(), base_first, base_stride, base.channel_stride, channels, count);
    gather(scratch.top.data(), top_first, top_stride, top.channel_stride, channels, count);
    blend(scratch.base.data(), scratch.top.data(), weights.data, channels, weights.stride, channels,
          n, mode);
    scatter(base_first, base_stride, base.channel_stride, scratch.base.data(), channels, count);
  }

  Index height() const { return base.height; }
  Index width() const { return base.width; }
};

struct MergeJob {
  Image out, top, base;
  Plane top_alpha, base_alpha;
  std::int32_t channels, mode;

  void prepare(Scratch& scratch) const {
    const auto size = static_cast<std::size_t>(segment_pixels);
    scratch.base.resize(size * 3);
    scratch.top.resize(size * 3);
    scratch.out.resize(size * 4);
    scratch.top_alpha.resize(size);
    scratch.base_alpha.resize(size);
  }

  void run(Index y, Index x, Index count, Scratch& scratch) const {
    std::uint8_t* out_first = out.pixel(y, x);
    const std::uint8_t* top_first = top.pixel(y, x);
    const std::uint8_t* base_first = base.pixel(y, x);
    const std::uint8_t* top_alpha_first = top_alpha.at(y, x);
    const std::uint8_t* base_alpha_first = base_alpha.at(y, x);
    Index out_stride = out.pixel_stride, top_stride = top.pixel_stride;
    Index base_stride = base.pixel_stride;
    Index top_alpha_stride = top_alpha.stride, base_alpha_stride = base_alpha.stride;
    if (count == 1) {
      out_stride = channels + 1;
      top_stride = base_stride = channels;
    } else if (out_stride < 0) {
      from_last_pixel(count, out_first, out_stride);
      from_last_pixel(count, top_first, top_stride);
      from_last_pixel(count, base_first, base_stride);
      from_last_pixel(count, top_alpha_first, top_alpha_stride);
      from_last_pixel(count, base_alpha_first, base_alpha_stride);
    }

    const PlaneRun top_alphas =
        plane_run(top_alpha, top_alpha_first, top_alpha_stride, count, scratch.top_alpha.data());
    const PlaneRun base_alphas = plane_run(base_alpha, base_alpha_first, base_alpha_stride, count,
                                           scratch.base_alpha.data());
    Index input_stride = top_stride;
    if (top_stride != base_stride || !run_ready(top, top_stride, channels) ||
        !run_ready(base, base_stride, channels)) {
      gather(scratch.top.data(), top_first, top_stride, top.channel_stride, channels, count);
      gather(scratch.base.data(), base_first, base_stride, base.channel_stride, channels, count);
      top_first = scratch.top.data();
      base_first = scratch.base.data();
      input_stride = channels;
    }
    const bool out_ready = out_stride == channels + 1 && out.channel_stride == 1;
    std::uint8_t* out_run = out_ready ? out_first : scratch.out.data();
    merge(out_run, top_first, base_first, top_alphas.data, base_alphas.data,
          static_cast<std::int32_t>(input_stride), top_alphas.stride, base_alphas.stride, channels,
          static_cast<std::int32_t>(count), mode);
    if (!out_ready) {
      scatter(out_first, out_stride, out.channel_stride, out_run, channels + 1, count);
    }
  }

  Index height() const { return out.height; }
  Index width() const { return out.width; }
};

// Rows split into bands, one band a thread, each with scratch of its own, allocated before any
// pixel is written.
template <typename Job>
void run_rows(const Job& job, Index first_row, Index end_row, Scratch& scratch) {
  for (Index y = first_row; y < end_row; ++y) {
    for (Index x = 0; x < job.width(); x += segment_pixels) {
      job.run(y, x, std::min(segment_pixels, job.width() - x), scratch);
    }
  }
}

template <typename Job>
void run_job(const Job& job, Index threads) {
  const Index height = job.height();
  if (height == 0 || job.width() == 0) return;
  threads = std::max<Index>(1, std::min(threads, height));
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  for (Scratch& band_scratch : scratch) job.prepare(band_scratch);
  std::vector<std::thread> workers;
  Index started = 0;  // rows handed to a thread so far
  for (Index band = 0; band + 1 < threads; ++band) {
    const Index end = height * (band + 1) / threads;
    try {
      workers.emplace_back([&job, &scratch, band, first = started, end] {
        run_rows(job, first, end, scratch[static_cast<std::size_t>(band)]);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: this one does the rest
    }
    started = end;
  }
  run_rows(job, started, height, scratch.back());
  for (std::thread& worker : workers) worker.join();
}

Index thread_count(py::handle threads) {
  if (threads.is_none()) return 1;
  const std::optional<long long> count = integer_of(threads);
  if (!count) {
    throw py::type_error(std::string("threads must be an int or None, not ") + type_name(threads));
  }
  if (*count < 1) throw py::value_error("threads must be at least 1");
  // More threads than rows gain nothing; run_job gives each at least one row.
  return static_cast<Index>(std::min<long long>(*count, 1024));
}

// Colour channels and whether the last channel is alpha, from an array's depth.
std::int32_t colour_channels(const Image& image) { return image.depth >= 3 ? 3 : 1; }
bool has_alpha_channel(const Image& image) { return image.depth == 2 || image.depth == 4; }

void blend_images(py::handle base_object, py::handle top_object, py::handle mode_object,
                  py::handle mask_object, py::handle opacity_object, py::handle threads_object) {
  BlendJob job;
  job.base = image_of(base_object, "base", true);
  job.top = image_of(top_object, "top", false);
  job.mode = mode_index(mode_object);
  job.opacity = byte_value(opacity_object, "opacity");
  const Index threads = thread_count(threads_object);
  require_size(job.top, "top", job.base, "base");
  job.channels = colour_channels(job.base);
  if (colour_channels(job.top) != job.channels) {
    throw py::value_error("top has shape " + shape_text(job.top) + ", but base has " +
                          shape_text(job.base) + ": both grey or both colour");
  }
  job.top_has_alpha = has_alpha_channel(job.top);
  std::optional<Image> mask;
  if (mask_object.is_none()) {
    job.mask = Plane::of_constant(255);
  } else {
    job.mask = plane_argument(mask_object, "mask", job.base, "base", mask);
  }
  if (job.mask.is_constant() && !job.top_has_alpha) {
    // One weight for every pixel. With TOP's alpha the three fractions are rounded once, per pixel.
    const std::uint8_t weight = layer_weight(255, job.opacity, job.mask.constant);
    job.mask = Plane::of_constant(weight);
    job.opacity = 255;
  }

  if (job.base.height == 0 || job.base.width == 0) return;
  py::gil_scoped_release unlocked;
  Copies copies;
  const Extent written = extent(job.base);
  if (extent(job.top).overlaps(written)) copies.detach(job.top);
  if (mask && extent(*mask).overlaps(written)) {
    copies.detach(*mask);
    job.mask = Plane::of_channel(*mask, 0);
  }
  run_job(job, threads);
}

Plane alpha_argument(py::handle object, const char* what, const Image& image,
                     const char* image_what, std::optional<Image>& plane) {
  if (object.is_none()) {
    return has_alpha_channel(image) ? Plane::of_channel(image, image.depth - 1)
                                    : Plane::of_constant(255);
  }
  if (has_alpha_channel(image)) {
    throw py::value_error(std::string(image_what) + " has shape " + shape_text(image) +
                          ", whose last channel is its alpha, and " + what + " is given as well");
  }
  return plane_argument(object, what, image, image_what, plane);
}

py::array merge_images(py::handle top_object, py::handle base_object, py::handle mode_object,
                       py::handle top_alpha_object, py::handle base_alpha_object,
                       py::handle out_object, py::handle threads_object) {
  MergeJob job;
  job.top = image_of(top_object, "top", false);
  job.base = image_of(base_object, "base", false);
  job.mode = mode_index(mode_object);
  const Index threads = thread_count(threads_object);
  require_size(job.base, "base", job.top, "top");
  job.channels = colour_channels(job.top);
  if (colour_channels(job.base) != job.channels) {
    throw py::value_error("base has shape " + shape_text(job.base) + ", but top has " +
                          shape_text(job.top) + ": both grey or both colour");
  }
  std::optional<Image> top_alpha, base_alpha;
  job.top_alpha = alpha_argument(top_alpha_object, "top_alpha", job.top, "top", top_alpha);
  job.base_alpha = alpha_argument(base_alpha_object, "base_alpha", job.base, "base", base_alpha);
  const Index depth = job.channels + 1;
  if (out_object.is_none()) {
    py::array_t<std::uint8_t> made({job.top.height, job.top.width, depth});
    job.out = image_of(made, "out", true);
  } else {
    job.out = image_of(out_object, "out", true);
    if (job.out.array.ndim() != 3 || job.out.height != job.top.height ||
        job.out.width != job.top.width || job.out.depth != depth) {
      throw py::value_error("out has shape " + shape_text(job.out) + ", but the result has (" +
                            std::to_string(job.top.height) + ", " + std::to_string(job.top.width) +
                            ", " + std::to_string(depth) + ")");
    }
  }

  if (job.out.height != 0 && job.out.width != 0) {
    py::gil_scoped_release unlocked;
    Copies copies;
    const Extent written = extent(job.out);
    // The library merges in place where the output is the base with its alpha interleaved, as
    // it is when both have one layout: the base has an alpha channel, so no other alpha plane.
    const bool in_place = job.base.same_layout(job.out);
    const bool top_alpha_own = top_alpha_object.is_none() && has_alpha_channel(job.top);
    const bool base_alpha_own = base_alpha_object.is_none() && has_alpha_channel(job.base);
    if (extent(job.top).overlaps(written)) copies.detach(job.top);
    if (!in_place && extent(job.base).overlaps(written)) copies.detach(job.base);
    if (top_alpha_own) job.top_alpha = Plane::of_channel(job.top, job.top.depth - 1);
    if (base_alpha_own) job.base_alpha = Plane::of_channel(job.base, job.base.depth - 1);
    for (auto [plane, image] :
         {std::pair{&job.top_alpha, &top_alpha}, std::pair{&job.base_alpha, &base_alpha}}) {
      if (*image && extent(**image).overlaps(written)) {
        copies.detach(**image);
        *plane = Plane::of_channel(**image, 0);
      }
    }
    run_job(job, threads);
  }
  return job.out.array;
}

py::list mode_list() {
  py::list list;
  for (const Mode& mode : catalogue()) {
    list.append(py::make_tuple(mode.index, mode.key, mode.name, mode.display_name));
  }
  return list;
}

}  // namespace
}  // namespace lightblend_python

PYBIND11_MODULE(_core, module) {
  namespace lb = lightblend_python;
  module.doc() = "The pixel operations over numpy arrays; see the lightblend package.";
  module.def("modes", &lb::mode_list);
  module.def(
      "mode_index", [](py::handle mode) { return lb::mode_index(mode); }, py::arg("mode"));
  module.def("blend", &lb::blend_images, py::arg("base"), py::arg("top"), py::arg("mode"),
             py::arg("mask") = py::none(), py::arg("opacity") = 255,
             py::arg("threads") = py::none());
  module.def("merge", &lb::merge_images, py::arg("top"), py::arg("base"), py::arg("mode"),
             py::arg("top_alpha") = py::none(), py::arg("base_alpha") = py::none(),
             py::arg("out") = py::none(), py::arg("threads") = py::none());
  module.attr("version") = std::to_string(LIGHTBLEND_VERSION_MAJOR) + "." +
                           std::to_string(LIGHTBLEND_VERSION_MINOR) + "." +
                           std::to_string(LIGHTBLEND_VERSION_PATCH);
}
