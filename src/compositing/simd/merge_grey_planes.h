// Grey pixels of two bytes whose alphas are planes apart from the pixels: a grey layer kept with
// a spare second byte, or with its alpha there while the host merges by an alpha of its own.
//
// The pixels load as blend's grey pairs do, so a block never reads its last pixel's second byte:
// where the alphas live elsewhere, that byte is not the caller's to read. The alphas are packed
// planes (merge_vector.h packs others at the edge) and the block is merged as packed grey is,
// one pixel to each byte lane.
#pragma once

#include <cstdint>

#include "compositing/runs.h"
#include "compositing/simd/formats.h"
#include "compositing/simd/merge_blocks.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

template <class L>
struct GreyPairBlocks : GreyBlocks<L, false> {
  LIGHTBLEND_ALWAYS_INLINE static BlockInputs<L> load(const MergeRun& run, std::int32_t pixel,
                                                      bool) {
    using Pairs = ChannelBytes<L, PixelFormat::grey_pair>;
    return {Pairs::load(advance(run.top, pixel, 2)).r[0],
            Pairs::load(advance(run.base, pixel, 2)).r[0], L::load(run.top_alpha + pixel),
            L::load(run.base_alpha + pixel)};
  }
};

// Calls visit(GreyPairBlocks) for a run of grey pairs at least a block long, and says whether
// it did. Shorter runs go down the chain of paths: a narrower path's block may fit them.
template <class L, class Visit>
LIGHTBLEND_ALWAYS_INLINE bool visit_grey_pair_blocks(const MergeRun& run, Visit&& visit) {
  if (run.count < GreyPairBlocks<L>::kPixels) {
    return false;
  }
  visit(GreyPairBlocks<L>{});
  return true;
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
