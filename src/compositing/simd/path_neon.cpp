// The NEON path of the aarch64 builds (Linux and Windows on ARM). Advanced SIMD is part of every
// ARMv8-A processor, so the path is always supported there and needs no probing. No fused
// multiply-add: -ffp-contract=off, as in every pixel build, keeps the compiler from fusing what
// the code writes apart, which GCC for aarch64 otherwise does.
#define LIGHTBLEND_ISA neon

#include "compositing/paths.h"
#include "compositing/simd/blend_blocks.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/lanes_neon.h"
#include "compositing/simd/merge_vector.h"

#if !defined(__aarch64__) && !defined(_M_ARM64)
#error "this file must be compiled for aarch64"
#endif

namespace lightblend::neon {
namespace {

bool part_of_armv8() { return true; }

}  // namespace

static_assert(LaneType<Lanes>);

// The only vector path of its builds: it keeps every stride's last pixels itself.
constexpr unsigned kTails = tails_for_strides({1, 2, 3, 4});
constinit const Path path = {Isa::neon,
                             "NEON",
                             part_of_armv8,
                             blend_vector<Lanes, kTails>,
                             blend_vector_reach<Lanes, kTails>(),
                             merge_vector<Lanes>};

}  // namespace lightblend::neon
