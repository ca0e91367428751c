// The AVX2 path, compiled with -mavx2 (and without -mfma: a fused multiply-add would change
// results). Nothing here may run before the processor is known to support AVX2, so whether it
// does is decided by code compiled for the baseline (cpu_features.cpp).
#define LIGHTBLEND_ISA avx2

#include "compositing/cpu_features.h"
#include "compositing/paths.h"
#include "compositing/simd/blend_blocks.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/lanes_avx2.h"
#include "compositing/simd/merge_vector.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file must be compiled with -mavx2 and without -mfma"
#endif

namespace lightblend::avx2 {

static_assert(LaneType<Lanes>);

// Blend's last pixels after its whole blocks, for grey with a spare byte and packed colour, go to
// SSE2: AVX2's forms of those blocks cut short would cost more code (about 50 KB) than the time
// they save on short runs. Those of grey and of four-byte colour pay for their few kilobytes.
constexpr unsigned kTails = tails_for_strides({1, 4});
constinit const Path path = {Isa::avx2,
                             "AVX2",
                             avx2_supported,
                             blend_vector<Lanes, kTails>,
                             blend_vector_reach<Lanes, kTails>(),
                             merge_vector<Lanes>};

}  // namespace lightblend::avx2
