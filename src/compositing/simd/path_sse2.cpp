// The SSE2 path: the baseline of every x86 build.
#define LIGHTBLEND_ISA sse2

#include "compositing/cpu_features.h"
#include "compositing/paths.h"
#include "compositing/simd/blend_blocks.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/lanes_sse2.h"
#include "compositing/simd/merge_vector.h"

namespace lightblend::sse2 {

static_assert(LaneType<Lanes>);

// All four strides are listed, so this path finishes every run's last pixels itself, including
// those of strides 2 and 3 that the AVX2 path leaves to SSE2.
constexpr unsigned kTails = tails_for_strides({1, 2, 3, 4});
// constinit forces compile-time initialisation, which matters in a DLL without a C run-time to run
// initialisers. Both blend entries must take the same kTails.
constinit const Path path = {Isa::sse2,
                             "SSE2",
                             sse2_supported,
                             blend_vector<Lanes, kTails>,
                             blend_vector_reach<Lanes, kTails>(),
                             merge_vector<Lanes>};

}  // namespace lightblend::sse2
