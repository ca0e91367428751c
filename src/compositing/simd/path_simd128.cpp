// The SIMD128 path of the WebAssembly module built with -msimd128. An engine that instantiates
// the module has validated its SIMD instructions, so the path is always supported there.
#define LIGHTBLEND_ISA simd128

#include "compositing/paths.h"
#include "compositing/simd/blend_blocks.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/lanes_simd128.h"
#include "compositing/simd/merge_vector.h"

#if !defined(__wasm_simd128__)
#error "this file must be compiled for wasm32 with -msimd128"
#endif

namespace lightblend::simd128 {
namespace {

bool validated_with_the_module() { return true; }

}  // namespace

static_assert(LaneType<Lanes>);

// The last path of its module: it keeps every stride's last pixels itself.
constexpr unsigned kTails = tails_for_strides({1, 2, 3, 4});
constinit const Path path = {Isa::simd128,
                             "SIMD128",
                             validated_with_the_module,
                             blend_vector<Lanes, kTails>,
                             blend_vector_reach<Lanes, kTails>(),
                             merge_vector<Lanes>};

}  // namespace lightblend::simd128
