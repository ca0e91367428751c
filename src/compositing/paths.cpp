#include "paths.h"

#include <atomic>
#include <span>

#include "blend.h"
#include "blend_integers.h"
#include "fp_environment.h"
#include "merge.h"
#include "merge_integers.h"
#include "overlap.h"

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

// The vector paths from `path` down to the slowest (none for the reference), slowest first. A
// processor that runs a path runs those below it.
LIGHTBLEND_ALWAYS_INLINE std::span<const Path* const> vector_paths_from(const Path& path) {
  return std::span(kPaths).subspan(1, static_cast<std::size_t>(path.isa));
}

// Strides past the table's have no vector form.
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
  if (!has_few_channel_bytes(run.count, channels) && blocks_keep_blend_order(run, channels)) {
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

// For a call that does work.
LIGHTBLEND_ALWAYS_INLINE void merge_working_run_on(const Path& path, const MergeRun& run,
                                                   std::int32_t channels, std::int32_t mode) {
  if (run.count < kFewestPixelsOfAMergeBlock || !blocks_keep_merge_order(run, channels)) {
    merge_in_integers(run, channels, mode);
    return;
  }
  // Where merge sets the floating-point environment (fp_environment.h).
  const DefaultFloatingPoint fp;
  const auto vector = vector_paths_from(path);
  for (auto down = vector.rbegin(); down != vector.rend(); ++down) {
    if ((*down)->merge(run, channels, mode)) {
      return;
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
  merge_working_run_on(fastest(), run, channels, mode);
}

}  // namespace lightblend
