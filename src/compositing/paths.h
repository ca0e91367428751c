// The ways a run can be computed, listed once, and the choice among them. Every path gives
// exactly the bytes of the reference path; the faster ones exist for speed alone.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "blend_integers.h"
#include "compositing/vector_isas.h"
#include "merge_integers.h"
#include "runs.h"

namespace lightblend {

// The reference, then each vector path of the build (the CMake list LIGHTBLEND_VECTOR_ISAS).
#define LIGHTBLEND_ISA_ENUMERATOR(isa) isa,
enum class Isa : std::int32_t { scalar, LIGHTBLEND_FOR_EACH_VECTOR_ISA(LIGHTBLEND_ISA_ENUMERATOR) };
#undef LIGHTBLEND_ISA_ENUMERATOR

// For each pixel stride (0 to 4: the vector forms' are 1 and 2 for grey, 3 and 4 for colour), the
// fewest pixels of a run of which a path's blend computes any, or kNoBlendForm. The chain passes
// a shorter run by without a call: finding that a short run is too short costs about as much as
// blending it.
using BlendReach = std::array<std::int32_t, 5>;
constexpr std::int32_t kNoBlendForm = std::numeric_limits<std::int32_t>::max();

struct Path {
  Isa isa;
  const char* name;  // "scalar", "SSE2", "AVX2"
  // Whether this processor and operating system can run the path.
  bool (*supported)();
  // blend computes the run's first pixels and returns how many: all of them, none for a pixel
  // format or a mode it has no form for, or as many as its forms pay for; the rest of the run
  // goes to the next path down. merge computes the whole run and returns true, or returns false
  // without touching anything, and the next path down takes the run. Callers have checked that
  // the call does work and that its buffers' overlap lets a block read all its inputs before it
  // writes.
  //
  // blend sets the floating-point environment itself where it needs one; merge runs under the
  // one its caller set (fp_environment.h).
  std::int32_t (*blend)(const BlendRun& run, std::int32_t channels, std::int32_t mode);
  BlendReach blend_reach;
  bool (*merge)(const MergeRun& run, std::int32_t channels, std::int32_t mode);
};

// Every path of the build, in the order of Isa: from the reference up to the fastest.
std::span<const Path* const> paths();

// The last supported path, found once and then remembered.
const Path& fastest_path();

// The operations on a given supported path, as an entry point would run them: arguments that do
// no work return at once, and what the path does not take goes down the paths below it to the
// reference (blend's in its integer form, blend_integers.h, as runs too short for the vector
// paths do; merge's in its integer form, merge_integers.h, where a run is too short for them).
// Each sets the floating-point environment where fp_environment.h says.
void blend_on(const Path& path, const BlendRun& run, std::int32_t channels, std::int32_t mode);
void merge_on(const Path& path, const MergeRun& run, std::int32_t channels, std::int32_t mode);

// What the exported entry points do once a call is known to do work: the fastest path.
void blend_working_run(const BlendRun& run, std::int32_t channels, std::int32_t mode);
void merge_working_run(const MergeRun& run, std::int32_t channels, std::int32_t mode);

// Runs of at most this many channel bytes cost less pixel by pixel in integers than in the
// registers of a vector path, whose shortest run costs the same time as a whole block.
constexpr std::int32_t kFewChannelBytes = 4;

// Whether a blend run of `channels` (1 or 3) has so few channel bytes, without a division on the
// way into every call: the count is checked first, so the product cannot overflow.
constexpr bool has_few_channel_bytes(std::int32_t count, std::int32_t channels) {
  return count <= kFewChannelBytes && count * channels <= kFewChannelBytes;
}

// No vector path has a merge block of fewer pixels than a 16-byte register has 32-bit lanes, so
// shorter runs go to the integer form without the overlap checks and a call that would decline
// them, and without reading the host's floating-point environment.
constexpr std::int32_t kFewestPixelsOfAMergeBlock = 4;

// What the exported entry points do. Inline, so that a call that does no work returns from the
// entry point itself, and one too short for a vector path goes from it to the integer form.
inline void blend_run(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  if (call_does_work(mode, channels, run.count, run.pixel_stride)) {
    if (has_few_channel_bytes(run.count, channels)) {
      blend_in_integers(run, channels, mode);
    } else {
      blend_working_run(run, channels, mode);
    }
  }
}

inline void merge_run(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  if (call_does_work(mode, channels, run.count, run.pixel_stride)) {
    if (run.count < kFewestPixelsOfAMergeBlock) {
      merge_in_integers(run, channels, mode);
    } else {
      merge_working_run(run, channels, mode);
    }
  }
}

// Each vector path's translation unit defines its entry of the list.
#define LIGHTBLEND_DECLARE_VECTOR_PATH(isa) \
  namespace isa {                           \
  extern const Path path;                   \
  }
LIGHTBLEND_FOR_EACH_VECTOR_ISA(LIGHTBLEND_DECLARE_VECTOR_PATH)
#undef LIGHTBLEND_DECLARE_VECTOR_PATH

}  // namespace lightblend
