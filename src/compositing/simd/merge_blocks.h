// The merge run loop of the vector paths. A run is computed in blocks of pixels, the last block
// ending at the run's last pixel and overlapping the one before it where the count is not a
// multiple of the block. A block reads all its inputs before it writes, so callers use it only
// where that order gives the same bytes as the reference's pixel-by-pixel order (see
// paths.cpp). Runs shorter than a block go to the reference.
//
// The last block reads its inputs from a copy on the stack, so that one loop body serves every
// block and the run's bytes read are exactly those of its pixels (with the bytes between them)
// and of its plane bytes; stores write exactly its output pixels.
//
// The pixels of a block are merged by merge_lanes.h; merge_vector.h chooses the block format
// for a run.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "compositing/mixes.h"
#include "compositing/runs.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/merge_lanes.h"
#include "compositing/simd/planes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// The inputs of a block, as its format has them in registers.
template <class L>
struct BlockInputs {
  typename L::Ints top, base, top_alpha, base_alpha;
};

// A copy of the last block's inputs, with room for the loads of a block of any format. The plane
// bytes lie one after the other.
template <class L>
struct TailInputs {
  std::uint8_t top[2 * L::kBytes], base[2 * L::kBytes];
  std::uint8_t top_alpha[L::kBytes], base_alpha[L::kBytes];

  // The run of one block over a copy of the block of `run` at `pixel`, writing to `out`. F's
  // loads read kTailPixelBytes of each pixel input, and the byte after them too where
  // reads_byte_after() says so (0 in the copy otherwise), and kTailPlaneBytes of each plane, one
  // after the other where F has kReadsPackedPlanes.
  template <class F>
  LIGHTBLEND_ALWAYS_INLINE MergeRun copy(const MergeRun& run, std::int32_t pixel,
                                         std::uint8_t* out) {
    copy_pixels<F::kTailPixelBytes>(
        top, advance(run.top, pixel, run.pixel_stride),
        F::reads_byte_after(run.top, run.top_alpha, run.top_alpha_stride));
    copy_pixels<F::kTailPixelBytes>(
        base, advance(run.base, pixel, run.pixel_stride),
        F::reads_byte_after(run.base, run.base_alpha, run.base_alpha_stride));
    const std::int32_t top_alpha_stride = gather<F::kTailPlaneBytes, F::kReadsPackedPlanes>(
        top_alpha, advance(run.top_alpha, pixel, run.top_alpha_stride), run.top_alpha_stride);
    const std::int32_t base_alpha_stride = gather<F::kTailPlaneBytes, F::kReadsPackedPlanes>(
        base_alpha, advance(run.base_alpha, pixel, run.base_alpha_stride), run.base_alpha_stride);
    return {out,
            top,
            base,
            top_alpha,
            base_alpha,
            run.pixel_stride,
            top_alpha_stride,
            base_alpha_stride,
            F::kPixels};
  }

 private:
  template <std::int32_t kCount>
  LIGHTBLEND_ALWAYS_INLINE static void copy_pixels(std::uint8_t* to, const std::uint8_t* from,
                                                   bool byte_after) {
    static_assert(kCount <= 2 * L::kBytes);
    if constexpr (kCount == L::kBytes - 1) {
      // A block of 4-byte pixels: copied as one register, which the block's load then takes
      // whole from the store rather than waiting for the bytes of several.
      L::store(to, byte_after ? L::load(from) : L::load_exactly_rgbx_to_lanes32(from));
    } else {
      copy_bytes<kCount>(to, from);
      if constexpr (kCount < 2 * L::kBytes) {  // else the loads end with the copy
        to[kCount] = byte_after ? from[kCount] : 0;
      }
    }
  }

  // Whole registers, then pieces of 8 and 4 bytes and single bytes, so that the loads of a block
  // mostly find their bytes in one store (and no call to a library's copy, which some builds
  // lack).
  template <std::int32_t kCount>
  LIGHTBLEND_ALWAYS_INLINE static void copy_bytes(std::uint8_t* to, const std::uint8_t* from) {
    std::int32_t at = 0;
    for (; at + L::kBytes <= kCount; at += L::kBytes) {
      L::store(to + at, L::load(from + at));
    }
    for (; at + 8 <= kCount; at += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, from + at, 8);
      std::memcpy(to + at, &eight, 8);
    }
    for (; at + 4 <= kCount; at += 4) {
      std::uint32_t four;
      std::memcpy(&four, from + at, 4);
      std::memcpy(to + at, &four, 4);
    }
    for (; at < kCount; ++at) {
      to[at] = from[at];
    }
  }

  // Copies a block's plane bytes and returns the copy's stride: 0 for a plane of one byte, which
  // the loads then take as such; 1 otherwise.
  template <std::int32_t kCount, bool kPacked>
  LIGHTBLEND_ALWAYS_INLINE static std::int32_t gather(std::uint8_t* to, const std::uint8_t* plane,
                                                      std::int32_t stride) {
    static_assert(kCount <= L::kBytes);
    if (kPacked || stride == 1) {
      copy_bytes<kCount>(to, plane);
    } else if (stride == 0) {
      to[0] = *plane;
      return 0;
    } else {
      for (std::int32_t i = 0; i < kCount; ++i) {
        to[i] = *advance(plane, i, stride);
      }
    }
    return 1;
  }
};

// How the blocks of each pixel format are loaded, merged and stored. kPixels pixels a block;
// load() reads the block at a pixel of the run, the last block from its copy.

// Colour pixels of 3 or 4 bytes, one to each 32-bit lane. The last block of a run of 4-byte
// pixels must not read the last pixel's fourth byte, unless that is an alpha byte: a plane may
// be each pixel's fourth byte, as hosts keep colour layers with alpha, and is taken from the
// pixels' lanes then.
template <class L, std::int32_t kPixelStride, bool kPackedPlanes>
struct ColourBlocks {
  using Lanes = L;
  using Ints = typename L::Ints;
  static constexpr int kChannels = 3;
  static constexpr int kPixels = L::kLanes32;

  LIGHTBLEND_ALWAYS_INLINE static bool alpha_in_pixels(const std::uint8_t* pixels,
                                                       const std::uint8_t* plane,
                                                       std::int32_t stride) {
    return !kPackedPlanes && kPixelStride == 4 && plane == pixels + 3 && stride == 4;
  }

  // The last pixel's fourth byte is read only as an alpha.
  static constexpr std::int32_t kTailPixelBytes = kPixelStride * kPixels - (kPixelStride == 4);
  static constexpr std::int32_t kTailPlaneBytes = kPixels;
  static constexpr bool kReadsPackedPlanes = kPackedPlanes;
  LIGHTBLEND_ALWAYS_INLINE static bool reads_byte_after(const std::uint8_t* pixels,
                                                        const std::uint8_t* plane,
                                                        std::int32_t stride) {
    return kPixelStride == 4 && alpha_in_pixels(pixels, plane, stride);
  }
  // Whether load() reads no byte after the run's last pixel.
  LIGHTBLEND_ALWAYS_INLINE static bool loads_only_the_run(const MergeRun& run) {
    return kPixelStride == 3 || (reads_byte_after(run.top, run.top_alpha, run.top_alpha_stride) &&
                                 reads_byte_after(run.base, run.base_alpha, run.base_alpha_stride));
  }

  // The block's pixels, and its alphas from a plane or from their fourth bytes.
  LIGHTBLEND_ALWAYS_INLINE static void load_run(const std::uint8_t* first,
                                                const std::uint8_t* plane, std::int32_t stride,
                                                bool in_pixels, Ints& pixels, Ints& alpha) {
    if constexpr (kPixelStride == 3) {
      pixels = L::load_exactly_rgb_to_lanes32(first);
    } else {
      pixels = L::load(first);
    }
    if constexpr (kPackedPlanes) {
      alpha = L::load_u8_to_lanes32(plane);
    } else {
      alpha = in_pixels ? L::shr_u32(pixels, 24) : plane_lanes<L, false>(plane, stride);
    }
  }

  LIGHTBLEND_ALWAYS_INLINE static BlockInputs<L> load(const MergeRun& run, std::int32_t pixel) {
    BlockInputs<L> in;
    load_run(advance(run.top, pixel, kPixelStride),
             advance(run.top_alpha, pixel, run.top_alpha_stride), run.top_alpha_stride,
             alpha_in_pixels(run.top, run.top_alpha, run.top_alpha_stride), in.top, in.top_alpha);
    load_run(advance(run.base, pixel, kPixelStride),
             advance(run.base_alpha, pixel, run.base_alpha_stride), run.base_alpha_stride,
             alpha_in_pixels(run.base, run.base_alpha, run.base_alpha_stride), in.base,
             in.base_alpha);
    return in;
  }

  template <class Kernel>
  LIGHTBLEND_ALWAYS_INLINE static void merge(std::uint8_t* out, const BlockInputs<L>& in) {
    L::store(out, merge_lanes32<L, 3, Kernel>(in.top, in.base, in.top_alpha, in.base_alpha));
  }
};

// Grey pixels, a few to a block: one to each 32-bit lane, for runs shorter than GreyBlocks'.
// Of 1 byte with the alphas in planes, or of 2 bytes with each alpha the pixel's second byte.
template <class L, bool kInterleaved>
struct ShortGreyBlocks {
  using Lanes = L;
  static constexpr int kChannels = 1;
  static constexpr int kPixels = L::kLanes32;

  static constexpr std::int32_t kTailPixelBytes = kInterleaved ? 2 * kPixels : kPixels;
  static constexpr std::int32_t kTailPlaneBytes = kInterleaved ? 0 : kPixels;
  static constexpr bool kReadsPackedPlanes = false;
  static bool reads_byte_after(const std::uint8_t*, const std::uint8_t*, std::int32_t) {
    return false;
  }
  static bool loads_only_the_run(const MergeRun&) { return true; }

  LIGHTBLEND_ALWAYS_INLINE static BlockInputs<L> load(const MergeRun& run, std::int32_t pixel) {
    if constexpr (kInterleaved) {
      const auto top = L::load_grey_alpha_to_lanes32(advance(run.top, pixel, 2));
      const auto base = L::load_grey_alpha_to_lanes32(advance(run.base, pixel, 2));
      return {top, base, L::template byte_of_lanes32<1>(top), L::template byte_of_lanes32<1>(base)};
    } else {
      return {L::load_u8_to_lanes32(run.top + pixel), L::load_u8_to_lanes32(run.base + pixel),
              plane_lanes<L, false>(advance(run.top_alpha, pixel, run.top_alpha_stride),
                                    run.top_alpha_stride),
              plane_lanes<L, false>(advance(run.base_alpha, pixel, run.base_alpha_stride),
                                    run.base_alpha_stride)};
    }
  }

  template <class Kernel>
  LIGHTBLEND_ALWAYS_INLINE static void merge(std::uint8_t* out, const BlockInputs<L>& in) {
    L::store_lanes32_as_u16(
        out, merge_lanes32<L, 1, Kernel>(in.top, in.base, in.top_alpha, in.base_alpha));
  }
};

// Grey pixels one to each byte lane, of 1 byte with the alphas in packed planes (others are
// packed at the edge, merge_packing_planes), or of 2 bytes with each alpha the pixel's second
// byte. The mix works on quarters of the block.
template <class L, bool kInterleaved>
struct GreyBlocks {
  using Lanes = L;
  using Ints = typename L::Ints;
  static constexpr int kChannels = 1;
  static constexpr int kPixels = L::kBytes;
  static constexpr bool kReadsPackedPlanes = !kInterleaved;

  static constexpr std::int32_t kTailPixelBytes = kInterleaved ? 2 * kPixels : kPixels;
  static constexpr std::int32_t kTailPlaneBytes = kInterleaved ? 0 : kPixels;
  static bool reads_byte_after(const std::uint8_t*, const std::uint8_t*, std::int32_t) {
    return false;
  }
  static bool loads_only_the_run(const MergeRun&) { return true; }

  LIGHTBLEND_ALWAYS_INLINE static BlockInputs<L> load(const MergeRun& run, std::int32_t pixel) {
    if constexpr (kInterleaved) {
      BlockInputs<L> in;
      const std::uint8_t* top = advance(run.top, pixel, 2);
      const std::uint8_t* base = advance(run.base, pixel, 2);
      L::deinterleave_u8(L::load(top), L::load(top + L::kBytes), in.top, in.top_alpha);
      L::deinterleave_u8(L::load(base), L::load(base + L::kBytes), in.base, in.base_alpha);
      return in;
    } else {
      return {L::load(run.top + pixel), L::load(run.base + pixel), L::load(run.top_alpha + pixel),
              L::load(run.base_alpha + pixel)};
    }
  }

  // The same shortcuts as merge_lanes32(), for the whole block.
  template <class Kernel>
  LIGHTBLEND_ALWAYS_INLINE static void merge(std::uint8_t* out, const BlockInputs<L>& in) {
    const Ints t = in.top, b = in.base, ta = in.top_alpha, ba = in.base_alpha;
    const Ints transparent = L::eq_u8(ta, L::zero());
    Ints value = b;
    Ints alpha = ba;
    if (!L::all_set(transparent)) {
      const Ints k = Kernel::template lanes<L>(t, b);
      if (L::all_zero(ba)) {
        value = L::select(transparent, b, t);
        alpha = ta;
      } else if (L::all_set(L::eq_u8(ba, L::splat_u8(255)))) {
        value = masked_mix_lanes<L>(ta, k, b);
        alpha = L::splat_u8(255);
      } else {
        // Also the copy's alpha where the top is transparent.
        alpha = L::narrow_i16_to_u8(output_alpha_lanes<L>(L::widen_lo_u8(ta), L::widen_lo_u8(ba)),
                                    output_alpha_lanes<L>(L::widen_hi_u8(ta), L::widen_hi_u8(ba)));
        value = L::select(transparent, b, mixed(t, b, k, ta, ba, transparent));
      }
    }
    Ints first, second;
    L::interleave_u8(value, alpha, first, second);
    L::store(out, first);
    L::store(out + L::kBytes, second);
  }

 private:
  // The alpha mix where some lanes need it. A layer's edge makes a block where most lanes are
  // transparent or lie over a base alpha of 0 or 255: quarters without a lane that needs the mix
  // take the masked mix or the top there instead, which is what the mix gives.
  LIGHTBLEND_ALWAYS_INLINE static Ints mixed(Ints t, Ints b, Ints k, Ints ta, Ints ba,
                                             Ints transparent) {
    const Ints clear_base = L::eq_u8(ba, L::zero());
    const Ints opaque_base = L::eq_u8(ba, L::splat_u8(255));
    const Ints needs_mix =
        L::and_not(L::bit_or(transparent, L::bit_or(clear_base, opaque_base)), L::splat_u8(0xFF));
    const unsigned quarters = L::quarters_with_any(needs_mix);
    if constexpr (MixesWholeGreyBlocksApart<L>) {
      if (quarters == 0xF) {
        return mixed_quarters<0xF>(t, b, k, ta, ba, quarters);
      }
    }
    const Ints mixes = mixed_quarters<0>(t, b, k, ta, ba, quarters);
    if (quarters == 0xF) {
      return mixes;
    }
    const Ints without_mix = L::select(clear_base, t, masked_mix_lanes<L>(ta, k, b));
    return L::select(needs_mix, mixes, without_mix);
  }

  // The mix of the quarters set in `quarters` (all of them where kAll has them all); the others
  // come out 0.
  template <unsigned kAll>
  LIGHTBLEND_ALWAYS_INLINE static Ints mixed_quarters(Ints t, Ints b, Ints k, Ints ta, Ints ba,
                                                      unsigned quarters) {
    const auto one = [&]<int q>(std::integral_constant<int, q>) {
      if ((kAll | quarters) >> q & 1) {
        return mixed_quarter(quarter<q>(t), quarter<q>(b), quarter<q>(k), quarter<q>(ta),
                             quarter<q>(ba));
      }
      return L::zero();
    };
    return Quarters<L>{
        {one(std::integral_constant<int, 0>{}), one(std::integral_constant<int, 1>{}),
         one(std::integral_constant<int, 2>{}), one(std::integral_constant<int, 3>{})}}
        .narrow();
  }

  // Quarter q of a register of bytes, in 32-bit lanes, as Quarters<L>::widen() has it.
  template <int q>
  LIGHTBLEND_ALWAYS_INLINE static Ints quarter(Ints bytes) {
    const Ints half = q < 2 ? L::widen_lo_u8(bytes) : L::widen_hi_u8(bytes);
    return q % 2 == 0 ? L::widen_lo_u16(half) : L::widen_hi_u16(half);
  }

  LIGHTBLEND_ALWAYS_INLINE static Ints mixed_quarter(Ints t, Ints b, Ints k, Ints ta, Ints ba) {
    Ints halves = L::zero();
    const Ints value = AlphaMixLanes<L>(ta, ba).channel(k, t, b, halves);
    if (L::any_set(halves)) [[unlikely]] {
      return channels_by_doubles<L, 1>({t, b, k, ta, ba});
    }
    return value;
  }
};

// The blocks of a run from its first pixel up to `end`. Not inlined: merge_blocks() calls it
// for the last block too, so that the loop body is there once.
template <class F, class Kernel>
[[gnu::noinline]] void merge_whole_blocks(const MergeRun& run, std::int32_t end) {
  constexpr std::int32_t kPacked = F::kChannels + 1;
  const MergeRun local = run;  // fields copied: stores through bytes could change them
  for (std::int32_t pixel = 0; pixel < end; pixel += F::kPixels) {
    F::template merge<Kernel>(advance(local.out, pixel, kPacked), F::load(local, pixel));
  }
}

// The whole run, at least one block long. Where the count is not a multiple of the block, or the
// blocks' loads would read bytes past the run, the last block's inputs are copied before anything
// is stored: in place, the pixels it shares with the block before it are still inputs then, and
// both blocks write them the same bytes.
template <class F, class Kernel>
void merge_blocks(const MergeRun& run) {
  if (run.count % F::kPixels == 0 && F::loads_only_the_run(run)) {
    merge_whole_blocks<F, Kernel>(run, run.count);
    return;
  }
  constexpr std::int32_t kPacked = F::kChannels + 1;
  const std::int32_t last_pixel = run.count - F::kPixels;
  TailInputs<typename F::Lanes> tail;
  const MergeRun last =
      tail.template copy<F>(run, last_pixel, advance(run.out, last_pixel, kPacked));
  merge_whole_blocks<F, Kernel>(run, last_pixel);
  merge_whole_blocks<F, Kernel>(last, F::kPixels);
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
