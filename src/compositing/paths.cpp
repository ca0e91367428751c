#include "paths.h"

#include <atomic>
#include <span>

#include "blend.h"
#include "blend_integers.h"
#include "fp_environment.h"
#include "merge.h"

namespace lightblend {
namespace {

bool always_supported() { return true; }

std::int32_t blend_by_reference(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  const DefaultFloatingPoint fp;
  blend_reference(run, channels, mode);
  return run.count;
}

bool merge_by_reference(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  merge_reference(run, channels, mode);
  return true;
}

constinit const Path kReferencePath = {Isa::scalar,        "scalar",        always_supported,
                                       blend_by_reference, {1, 1, 1, 1, 1}, merge_by_reference};

// Addresses only, so that the table is constant: the DLL runs no initialisation code at load.
#define LIGHTBLEND_VECTOR_PATH(isa) , &isa::path
constinit const Path* const kPaths[] = {
    &kReferencePath LIGHTBLEND_FOR_EACH_VECTOR_ISA(LIGHTBLEND_VECTOR_PATH)};
#undef LIGHTBLEND_VECTOR_PATH

// -1 until the first call works it out. The answer never changes, so threads that race to store
// it store the same value.
constinit std::atomic<std::int32_t> fastest_index{-1};

[[gnu::noinline]] std::int32_t find_fastest_index() {
  std::int32_t fastest = 0;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kPaths)); ++i) {
    if (kPaths[i]->supported()) {
      fastest = i;
    }
  }
  fastest_index.store(fastest, std::memory_order_relaxed);
  return fastest;
}

// Inline where a call is dispatched: finding the path is a load once it is known.
LIGHTBLEND_ALWAYS_INLINE const Path& fastest() {
  const std::int32_t index = fastest_index.load(std::memory_order_relaxed);
  return *kPaths[index >= 0 ? index : find_fastest_index()];
}

// The bytes from the lowest to the highest address that `count` items of `width` bytes,
// `stride` apart, cover. In 64 bits, so that no stride or count can wrap it.
struct ByteRange {
  std::int64_t first, last;

  bool overlaps(const ByteRange& other) const { return first <= other.last && other.first <= last; }
};

std::int64_t address(const void* p) {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p));
}

ByteRange range_of(const void* start, std::int32_t stride, std::int32_t count, std::int32_t width) {
  const std::int64_t reach = std::int64_t{count - 1} * stride;
  const std::int64_t p = address(start);
  return {reach < 0 ? p + reach : p, (reach < 0 ? p : p + reach) + width - 1};
}

// Whether a plane of bytes at `stride` never meets a channel byte of the pixel run at `run`:
// it lies outside the run, or each of its bytes among the bytes after a pixel's channels (a
// mask that is the run's fourth bytes, say).
bool plane_avoids_channels(const std::uint8_t* plane, std::int32_t stride, std::int32_t count,
                           const std::uint8_t* run, std::int32_t pixel_stride,
                           std::int32_t channels) {
  if (!range_of(plane, stride, count, 1).overlaps(range_of(run, pixel_stride, count, channels))) {
    return true;
  }
  if (stride != 0 && stride != pixel_stride) {
    return false;
  }
  const std::int64_t offset = address(plane) - address(run);
  if (offset < -pixel_stride * std::int64_t{count} || offset > pixel_stride * std::int64_t{count}) {
    return false;
  }
  const std::int32_t in_pixel = static_cast<std::int32_t>(offset) % pixel_stride;
  return (in_pixel < 0 ? in_pixel + pixel_stride : in_pixel) >= channels;
}

// A block reads the inputs of all its pixels before it writes any of them. That gives the
// reference's bytes when nothing a pixel writes is read by a later pixel or later within the
// pixel: the base run is written, so the top run must be the base run itself (each pixel reads
// its own bytes before writing them) or lie apart from it, and the mask must never be written.
//
// Offsets from the base run's first byte: the run's bytes are those from 0 to span - 1, and the
// top run, as long, lies apart from it when it starts span bytes or more before or after it.
LIGHTBLEND_ALWAYS_INLINE bool blocks_keep_blend_order(const BlendRun& run, std::int32_t channels) {
  const std::int64_t span = std::int64_t{run.count - 1} * run.pixel_stride + channels;
  const std::int64_t top = address(run.top) - address(run.base);
  if (top != 0 && top < span && top > -span) {
    return false;
  }
  const std::int64_t mask = address(run.mask) - address(run.base);
  const std::int64_t mask_reach = std::int64_t{run.count - 1} * run.mask_stride;
  const std::int64_t mask_first = mask_reach < 0 ? mask + mask_reach : mask;
  const std::int64_t mask_last = mask_reach < 0 ? mask : mask + mask_reach;
  return mask_last < 0 || mask_first >= span ||
         plane_avoids_channels(run.mask, run.mask_stride, run.count, run.base, run.pixel_stride,
                               channels);
}

// Runs of at most this many channel bytes cost less pixel by pixel in integers than in the
// registers of a vector path, whose shortest run costs the same time as a whole block.
constexpr std::int32_t kFewChannelBytes = 4;

// The vector paths from `path` down to the slowest (none for the reference), slowest first. A
// processor that runs a path runs those below it.
LIGHTBLEND_ALWAYS_INLINE std::span<const Path* const> vector_paths_from(const Path& path) {
  return std::span(kPaths).subspan(1, static_cast<std::size_t>(path.isa));
}

LIGHTBLEND_ALWAYS_INLINE std::int32_t fewest_pixels_taken(const Path& path,
                                                          std::int32_t pixel_stride) {
  return pixel_stride < static_cast<std::int32_t>(path.blend_reach.size())
             ? path.blend_reach[static_cast<std::size_t>(pixel_stride)]
             : kNoBlendForm;
}

// For a call that does work. Each vector path takes what it has forms for of what the faster
// ones left, in order, so that a path need not have every form (AVX2 leaves the pixels after
// its whole blocks of some pixel formats to SSE2).
LIGHTBLEND_ALWAYS_INLINE void blend_working_run_on(const Path& path, const BlendRun& run,
                                                   std::int32_t channels, std::int32_t mode) {
  // The run itself until a path leaves part of it: a copy read back at once would wait for the
  // caller's stores of its fields.
  const BlendRun* left = &run;
  BlendRun rest;
  if (std::int64_t{run.count} * channels > kFewChannelBytes &&
      blocks_keep_blend_order(run, channels)) {
    const auto vector = vector_paths_from(path);
    for (auto down = vector.rbegin(); down != vector.rend(); ++down) {
      if (left->count < fewest_pixels_taken(**down, left->pixel_stride)) {
        continue;
      }
      const std::int32_t done = (*down)->blend(*left, channels, mode);
      if (done == left->count) {
        return;
      }
      if (done > 0) {
        rest = rest_of(*left, done);
        left = &rest;
      }
    }
  }
  blend_in_integers(*left, channels, mode);
}

// No vector path has a merge block of fewer pixels than a 16-byte register has 32-bit lanes, so
// shorter runs go to the reference without the overlap checks and a call that would decline them.
constexpr std::int32_t kFewestPixelsOfAMergeBlock = 4;

// merge writes the packed output run. Inputs must lie apart from it, except in place: `out` is
// `base` with pixels of channels + 1 bytes, where each pixel reads its own bytes before writing
// them, and the top may be the base and an alpha plane the pixels' last bytes.
bool blocks_keep_merge_order(const MergeRun& run, std::int32_t channels) {
  const std::int32_t packed = channels + 1;
  const ByteRange written = range_of(run.out, packed, run.count, packed);
  const bool in_place = run.out == run.base && run.pixel_stride == packed;
  const auto run_ok = [&](const std::uint8_t* input) {
    return !range_of(input, run.pixel_stride, run.count, channels).overlaps(written) ||
           (in_place && input == run.base);
  };
  const auto plane_ok = [&](const std::uint8_t* plane, std::int32_t stride) {
    return !range_of(plane, stride, run.count, 1).overlaps(written) ||
           (in_place && plane == run.base + channels && stride == packed);
  };
  return run_ok(run.top) && run_ok(run.base) && plane_ok(run.top_alpha, run.top_alpha_stride) &&
         plane_ok(run.base_alpha, run.base_alpha_stride);
}

// For a call that does work, under the default floating-point environment.
LIGHTBLEND_ALWAYS_INLINE void merge_working_run_on(const Path& path, const MergeRun& run,
                                                   std::int32_t channels, std::int32_t mode) {
  if (run.count >= kFewestPixelsOfAMergeBlock && blocks_keep_merge_order(run, channels)) {
    const auto vector = vector_paths_from(path);
    for (auto down = vector.rbegin(); down != vector.rend(); ++down) {
      if ((*down)->merge(run, channels, mode)) {
        return;
      }
    }
  }
  merge_reference(run, channels, mode);
}

}  // namespace

std::span<const Path* const> paths() { return kPaths; }

const Path& fastest_path() { return fastest(); }

void blend_on(const Path& path, const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  if (call_does_work(mode, channels, run.count, run.pixel_stride)) {
    blend_working_run_on(path, run, channels, mode);
  }
}

void merge_on(const Path& path, const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  if (call_does_work(mode, channels, run.count, run.pixel_stride)) {
    merge_working_run_on(path, run, channels, mode);
  }
}

void blend_working_run(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  blend_working_run_on(fastest(), run, channels, mode);
}

void merge_working_run(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  const DefaultFloatingPoint fp;
  merge_working_run_on(fastest(), run, channels, mode);
}

}  // namespace lightblend
