// How a vector path merges a run: the block format for its pixels and planes, and planes that
// the blocks cannot read as they lie packed a stretch at a time at the edge.
#pragma once

#include <cstdint>
#include <type_traits>

#include "compositing/kernels.h"
#include "compositing/runs.h"
#include "compositing/simd/merge_blocks.h"
#include "compositing/simd/merge_grey_planes.h"
#include "compositing/simd/packed_planes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// Calls visit(blocks) with the block format for the run's pixels and says whether there was
// one: no run shorter than a block.
template <class L, class Visit>
bool visit_merge_blocks(const MergeRun& run, std::int32_t channels, Visit&& visit) {
  const auto grey = [&]<bool kInterleaved>(std::bool_constant<kInterleaved>) {
    if (run.count >= GreyBlocks<L, kInterleaved>::kPixels) {
      visit(GreyBlocks<L, kInterleaved>{});
    } else if (run.count >= ShortGreyBlocks<L, kInterleaved>::kPixels) {
      visit(ShortGreyBlocks<L, kInterleaved>{});
    } else {
      return false;
    }
    return true;
  };
  if (channels == 1 && run.pixel_stride == 1) {
    return grey(std::false_type{});
  }
  if (channels == 1 && run.pixel_stride == 2 && run.top_alpha == run.top + 1 &&
      run.top_alpha_stride == 2 && run.base_alpha == run.base + 1 && run.base_alpha_stride == 2) {
    return grey(std::true_type{});
  }
  if (channels == 1 && run.pixel_stride == 2) {
    return visit_grey_pairs<L>(run, visit);
  }
  if (channels == 3 && run.count >= L::kLanes32) {
    const auto colour = [&]<std::int32_t kStride>(std::integral_constant<std::int32_t, kStride>) {
      if (run.top_alpha_stride == 1 && run.base_alpha_stride == 1) {
        visit(ColourBlocks<L, kStride, true>{});
      } else {
        visit(ColourBlocks<L, kStride, false>{});
      }
      return true;
    };
    if (run.pixel_stride == 3) {
      return colour(std::integral_constant<std::int32_t, 3>{});
    }
    if (run.pixel_stride == 4) {
      return colour(std::integral_constant<std::int32_t, 4>{});
    }
  }
  return false;
}

// Blocks that read packed planes alone take others a stretch at a time. Every stretch is at
// least one block long: the last takes the pixels a shorter one would have. Inputs never
// overlap the output but in place (paths.cpp), and there a stretch's alphas are packed before
// any of its pixels is written, each pixel writing only its own bytes, so gathering early reads
// the reference's bytes.
template <class L, class F, class Kernel>
void merge_packing_planes(const MergeRun& run) {
  constexpr std::int32_t kStretch = 8 * L::kBytes;
  static_assert(kStretch >= F::kPixels);
  constexpr std::int32_t kPacked = F::kChannels + 1;
  PackedPlane<L, 2 * kStretch> top_alpha(run.top_alpha, run.top_alpha_stride, run.count);
  PackedPlane<L, 2 * kStretch> base_alpha(run.base_alpha, run.base_alpha_stride, run.count);
  for (std::int32_t start = 0; start < run.count;) {
    const std::int32_t left = run.count - start;
    const std::int32_t count = left < 2 * kStretch ? left : kStretch;
    merge_blocks<F, Kernel>(
        {advance(run.out, start, kPacked), advance(run.top, start, run.pixel_stride),
         advance(run.base, start, run.pixel_stride), top_alpha.bytes(start, count),
         base_alpha.bytes(start, count), run.pixel_stride, 1, 1, count});
    start += count;
  }
}

template <class F>
concept ReadsPackedPlanesAlone = F::kReadsPackedPlanes;

template <class L>
bool merge_vector(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  bool took_run = false;
  visit_kernel(mode, [&](auto kernel) {
    using Kernel = decltype(kernel);
    if constexpr (HasLaneForms<Kernel>) {
      took_run = visit_merge_blocks<L>(run, channels, [&](auto blocks) {
        using F = decltype(blocks);
        if constexpr (std::is_same_v<F, GreyPairStretches<L>>) {
          merge_grey_pairs<L>(run, merge_packed_grey<L, Kernel>);
        } else {
          if constexpr (ReadsPackedPlanesAlone<F>) {
            if (run.top_alpha_stride != 1 || run.base_alpha_stride != 1) {
              merge_packing_planes<L, F, Kernel>(run);
              return;
            }
          }
          merge_blocks<F, Kernel>(run);
        }
      });
    }
  });
  return took_run;
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
