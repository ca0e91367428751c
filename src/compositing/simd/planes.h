// Byte planes (masks, alphas) into lanes, for the run loops of the vector paths
// (blend_blocks.h, merge_blocks.h): one plane byte to each pixel's lane, from a plane at any
// stride, and a block's plane bytes in the lanes of its channel bytes.
//
// Like everything the vector paths compile, this lives in the namespace of its instruction set
// (LIGHTBLEND_ISA) with internal linkage.
#pragma once

#include <cstdint>
#include <type_traits>

#include "compositing/lanes.h"
#include "compositing/runs.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// The plane bytes of a block's first `pixels` pixels, read one at a time, one to each pixel's
// lane: byte lanes or 32-bit lanes. The lanes after them hold 0.
template <class L, bool kByteLanes>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints gathered_plane(const std::uint8_t* first,
                                                         std::int32_t stride, int pixels) {
  constexpr int kLanes = kByteLanes ? L::kBytes : L::kLanes32;
  using Lane = std::conditional_t<kByteLanes, std::uint8_t, std::uint32_t>;
  Lane gathered[kLanes];
  if (pixels < kLanes) {
    // A store of a register: the fuzz build has no memset.
    L::store(reinterpret_cast<std::uint8_t*>(gathered), L::zero());
  }
  for (int i = 0; i < pixels; ++i) {
    gathered[i] = *advance(first, i, stride);
  }
  if constexpr (kByteLanes) {
    return L::set_bytes(gathered);
  } else {
    return L::set_lanes32(gathered);
  }
}

// The plane bytes of a whole block's pixels, one to each pixel's lane: byte lanes or 32-bit
// lanes. Exactly the block's plane bytes are read.
template <class L, bool kByteLanes>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints plane_lanes(const std::uint8_t* first,
                                                      std::int32_t stride) {
  constexpr int kLanes = kByteLanes ? L::kBytes : L::kLanes32;
  if (stride == 1) {
    return kByteLanes ? L::load(first) : L::load_u8_to_lanes32(first);
  }
  if (stride == 0) {
    return kByteLanes ? L::splat_u8(*first) : L::splat_i32(*first);
  }
  return gathered_plane<L, kByteLanes>(first, stride, kLanes);
}

// How blend's block loop finds a block's mask bytes: one after the other, or between the pixels
// of a run (the plane's stride that of the run, each byte after a pixel's channels).
enum class PlaneLayout { packed, interleaved };

// The plane bytes of a block's first `pixels` pixels (all of them by default) in the lanes of
// its channel bytes. Exactly those plane bytes are read, and for an interleaved plane the run's
// bytes between them.
template <class L, class F, PlaneLayout layout>
LIGHTBLEND_ALWAYS_INLINE typename F::B block_plane(const std::uint8_t* first,
                                                   int pixels = F::kPixels) {
  using Ints = typename L::Ints;
  const bool whole = pixels == F::kPixels;
  Ints lanes;
  if constexpr (F::kPlaneBytes) {
    if constexpr (layout == PlaneLayout::packed) {
      lanes = whole ? L::load(first) : L::load_first(first, pixels);
    } else {
      lanes = (whole ? F::load(first) : F::load_first(first, pixels)).r[0];
    }
  } else {
    static_assert(layout == PlaneLayout::packed);
    lanes =
        whole ? L::load_u8_to_lanes32(first) : L::bytes_to_lanes32(L::load_first(first, pixels));
  }
  return F::spread(lanes);
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
