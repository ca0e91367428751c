/*
 * Instantiates the shared blend and merge templates for the SSE2 lanes behind plain functions,
 * which pass the template's bool straight back.
 */
#include "compositing/simd/blocks.h"
#include "compositing/simd/entry_points.h"
#include "compositing/simd/lanes_sse2.h"

namespace lightblend::simd {

bool blend_sse2(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  return blend_vector<Sse2>(run, channels, mode);
}

bool merge_sse2(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  return merge_vector<Sse2>(run, channels, mode);
}

}  // namespace lightblend::simd
