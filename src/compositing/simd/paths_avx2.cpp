// Compiled with -mavx2 (and without -mfma: a fused multiply-add would change results). Nothing
// here may be called before the processor is known to support AVX2.
#include "compositing/simd/blocks.h"
#include "compositing/simd/entry_points.h"
#include "compositing/simd/lanes_avx2.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file must be compiled with -mavx2 and without -mfma"
#endif

namespace lightblend::simd {

bool blend_avx2(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  return blend_vector<Avx2>(run, channels, mode);
}

bool merge_avx2(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  return merge_vector<Avx2>(run, channels, mode);
}

}  // namespace lightblend::simd
