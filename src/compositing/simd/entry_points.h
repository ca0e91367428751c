// The vector paths, one translation unit per instruction set. Each computes the first pixels of
// a run in whole blocks and returns how many it did, 0 for a layout it does not handle; the
// caller finishes the run with the reference path. Callers have checked the arguments and that
// the run's aliasing lets a block read all its inputs before it writes.
#pragma once

#include <cstdint>

#include "compositing/runs.h"

namespace lightblend::simd {

std::int32_t blend_sse2(const BlendRun& run, std::int32_t channels, std::int32_t mode);
std::int32_t merge_sse2(const MergeRun& run, std::int32_t channels, std::int32_t mode);

std::int32_t blend_avx2(const BlendRun& run, std::int32_t channels, std::int32_t mode);
std::int32_t merge_avx2(const MergeRun& run, std::int32_t channels, std::int32_t mode);

}  // namespace lightblend::simd
