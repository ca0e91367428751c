// The ways a run can be computed, and the choice among them. Every path gives exactly the bytes
// of the reference path; the faster ones exist for speed alone.
#pragma once

#include <cstdint>

#include "runs.h"

namespace lightblend {

enum class Isa : std::int32_t {
  scalar,  // the reference definition, pixel by pixel
  sse2,    // the baseline of the 32-bit DLL
  avx2,
};

// Whether this processor and operating system can run a path (AVX2 also needs the OS to save
// the YMM registers).
bool is_supported(Isa isa);

// The fastest supported path, found once and then remembered.
Isa fastest_isa();

// Runs on the given path; the caller has checked is_supported(isa).
void blend_with(Isa isa, const BlendRun& run, std::int32_t channels, std::int32_t mode);
void merge_with(Isa isa, const MergeRun& run, std::int32_t channels, std::int32_t mode);

// What the exported entry points do: the fastest path.
void blend_run(const BlendRun& run, std::int32_t channels, std::int32_t mode);
void merge_run(const MergeRun& run, std::int32_t channels, std::int32_t mode);

}  // namespace lightblend
