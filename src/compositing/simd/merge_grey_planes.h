// Grey pixels of two bytes whose alphas are planes apart from the pixels: a grey layer kept with
// a spare second byte, or with its alpha there while the host merges by an alpha of its own.
//
// A stretch at a time, the pixels' first bytes are packed into buffers, loaded as blend's grey
// pairs are, so that nothing reads the last pixel's second byte: where the alphas live
// elsewhere, that byte is not the caller's to read. The planes are packed as for packed grey, and
// the stretch is then merged by packed grey's own blocks, which costs a load and a store a
// register more than blocks of grey pairs would, and no code of its own for each mode.
#pragma once

#include <cstdint>

#include "compositing/runs.h"
#include "compositing/simd/formats.h"
#include "compositing/simd/merge_blocks.h"
#include "compositing/simd/packed_planes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// What visit_merge_blocks names for these runs: merge_grey_pairs() merges them.
template <class L>
struct GreyPairStretches {};

// The first bytes of `count` grey pairs, packed into `bytes`, which has room for a register.
// Reads the pairs up to the last one's first byte. Not inlined: one copy packs both runs.
template <class L>
[[gnu::noinline]] void pack_first_bytes(const std::uint8_t* pairs, std::int32_t count,
                                        std::uint8_t* bytes) {
  using Pairs = ChannelBytes<L, PixelFormat::grey_pair>;
  if (count < L::kBytes) {
    L::store(bytes, Pairs::load_first(pairs, count).r[0]);
    return;
  }
  const std::int32_t last = count - L::kBytes;
  for (std::int32_t i = 0; i < last; i += L::kBytes) {
    L::store(bytes + i, Pairs::load(advance(pairs, i, 2)).r[0]);
  }
  L::store(bytes + last, Pairs::load(advance(pairs, last, 2)).r[0]);
}

// A stretch of packed grey, by packed grey's own blocks.
template <class L, class Kernel>
void merge_packed_grey(const MergeRun& stretch) {
  if (stretch.count >= GreyBlocks<L, false>::kPixels) {
    merge_blocks<GreyBlocks<L, false>, Kernel>(stretch);
  } else {
    merge_blocks<ShortGreyBlocks<L, false>, Kernel>(stretch);
  }
}

// Every stretch is at least a short block long, and a block of GreyBlocks where the run has one:
// the last takes the pixels a shorter one would have. Each stretch's inputs are packed before
// any of its pixels is written, and in place only its own pixels are written, whose bytes (the
// base alpha among them, where it is each pixel's second byte) no later stretch reads. One
// function for every mode, which passes the merge of a packed stretch: the packing is no
// mode's own, and a call a stretch costs nothing beside it.
template <class L>
[[gnu::noinline]] void merge_grey_pairs(const MergeRun& run,
                                        void (*merge_packed)(const MergeRun& stretch)) {
  constexpr std::int32_t kStretch = 8 * L::kBytes;
  static_assert(kStretch >= GreyBlocks<L, false>::kPixels);
  PackedPlane<L, 2 * kStretch> top_alpha(run.top_alpha, run.top_alpha_stride, run.count);
  PackedPlane<L, 2 * kStretch> base_alpha(run.base_alpha, run.base_alpha_stride, run.count);
  alignas(L::kBytes) std::uint8_t top[2 * kStretch];
  alignas(L::kBytes) std::uint8_t base[2 * kStretch];
  for (std::int32_t start = 0; start < run.count;) {
    const std::int32_t left = run.count - start;
    const std::int32_t count = left < 2 * kStretch ? left : kStretch;
    pack_first_bytes<L>(advance(run.top, start, 2), count, top);
    pack_first_bytes<L>(advance(run.base, start, 2), count, base);
    merge_packed({advance(run.out, start, 2), top, base, top_alpha.bytes(start, count),
                  base_alpha.bytes(start, count), 1, 1, 1, count});
    start += count;
  }
}

// Calls visit(GreyPairStretches) for a run of grey pairs at least a short block long, and says
// whether it did.
template <class L, class Visit>
LIGHTBLEND_ALWAYS_INLINE bool visit_grey_pairs(const MergeRun& run, Visit&& visit) {
  if (run.count < ShortGreyBlocks<L, false>::kPixels) {
    return false;
  }
  visit(GreyPairStretches<L>{});
  return true;
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
