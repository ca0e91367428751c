// The vector paths, one translation unit per instruction set. Each computes a whole run and
// returns true, or returns false without touching anything for a layout it does not handle;
// the caller then uses the reference path. Callers have checked the arguments and that
// the run's aliasing lets a block read all its inputs before it writes.
#pragma once

#include <cstdint>

#include "compositing/runs.h"

namespace lightblend::simd {

bool blend_sse2(const BlendRun& run, std::int32_t channels, std::int32_t mode);
bool merge_sse2(const MergeRun& run, std::int32_t channels, std::int32_t mode);

bool blend_avx2(const BlendRun& run, std::int32_t channels, std::int32_t mode);
bool merge_avx2(const MergeRun& run, std::int32_t channels, std::int32_t mode);

}  // namespace lightblend::simd
