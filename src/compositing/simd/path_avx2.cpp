// The AVX2 path, compiled with -mavx2 (and without -mfma: a fused multiply-add would change
// results). Nothing here may run before the processor is known to support AVX2, so whether it
// does is decided by code compiled for the baseline (cpu_features.cpp).
#define LIGHTBLEND_ISA avx2

#include "compositing/cpu_features.h"
#include "compositing/paths.h"
#include "compositing/simd/blend_blocks.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/lanes_avx2.h"
#include "compositing/simd/merge_blocks.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file must be compiled with -mavx2 and without -mfma"
#endif

namespace lightblend::avx2 {

static_assert(LaneType<Lanes>);

// Blend's last pixels, after its whole blocks, go to SSE2: forms of AVX2's wider blocks cut short
// would double this path's code for no time a host would notice.

constinit const Path path = {Isa::avx2, "AVX2", avx2_supported, blend_vector<Lanes, false>,
                             merge_vector<Lanes>};

}  // namespace lightblend::avx2
