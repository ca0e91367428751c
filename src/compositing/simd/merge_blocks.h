// The merge run loop of the vector paths. A run is computed in blocks of pixels, the last block
// ending at the run's last pixel and overlapping the one before it where the count is not a
// multiple of the block. A block reads all its inputs before it writes, so callers use it only
// where that order gives the same bytes as the reference's pixel-by-pixel order (see
// paths.cpp). Runs shorter than a block go to the reference.
//
// Loads read exactly the bytes of a block's pixels (with the bytes between them) and of its
// plane bytes; stores write exactly its output pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "compositing/kernels.h"
#include "compositing/mixes.h"
#include "compositing/runs.h"
#include "compositing/simd/kernel_lanes.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/mix_lanes.h"
#include "compositing/simd/planes.h"
#include "compositing/simd/real_lanes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// The alpha mix of the pixels in the 32-bit lanes of a register by the double sequence itself,
// half a register at a time; each result rounded as round_to_channel() does: + 0.5, then
// truncated. For the blocks where AlphaMixLanes cannot tell a byte. Lanes with a top alpha of
// 0 take a coverage of 1 instead of one that may be 0, so that no lane divides by 0; their
// results are replaced by the copy of the base.
template <class L>
struct Lanes32Mix {
  using Ints = typename L::Ints;
  using Real = RealLanes<L>;

  AlphaWeights<Real> lo, hi;

  LIGHTBLEND_ALWAYS_INLINE Lanes32Mix(Ints top_alpha, Ints base_alpha, Ints transparent)
      : lo(weights(L::lo_lanes32_to_f64(top_alpha), L::lo_lanes32_to_f64(base_alpha),
                   L::lo_lanes32_mask_to_f64(transparent))),
        hi(weights(L::hi_lanes32_to_f64(top_alpha), L::hi_lanes32_to_f64(base_alpha),
                   L::hi_lanes32_mask_to_f64(transparent))) {}

  LIGHTBLEND_ALWAYS_INLINE Ints channel(Ints kernel_value, Ints top, Ints base) const {
    const Real x_lo =
        alpha_mix_value(lo, Real(L::lo_lanes32_to_f64(kernel_value)),
                        Real(L::lo_lanes32_to_f64(top)), Real(L::lo_lanes32_to_f64(base)));
    const Real x_hi =
        alpha_mix_value(hi, Real(L::hi_lanes32_to_f64(kernel_value)),
                        Real(L::hi_lanes32_to_f64(top)), Real(L::hi_lanes32_to_f64(base)));
    return L::trunc_f64_to_lanes32((x_lo + 0.5).v, (x_hi + 0.5).v);
  }

 private:
  LIGHTBLEND_ALWAYS_INLINE static AlphaWeights<Real> weights(Real top_alpha, Real base_alpha,
                                                             typename L::Doubles transparent) {
    AlphaWeights<Real> w =
        weights_of_coverages(coverage_of_byte(top_alpha), coverage_of_byte(base_alpha));
    w.coverage = L::select_f64(transparent, L::splat_f64(1.0), w.coverage.v);
    return w;
  }
};

// Channel c of the pixels in 32-bit lanes, mixed by `mix` and moved to byte c of each lane.
template <int c, class L, class Mix, class... Halves>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints mixed_channel(const Mix& mix, typename L::Ints k,
                                                        typename L::Ints t, typename L::Ints b,
                                                        Halves&... halves) {
  const auto byte = [](typename L::Ints x) { return L::template byte_of_lanes32<c>(x); };
  return L::shl_i32(mix.channel(byte(k), byte(t), byte(b), halves...), 8 * c);
}

// The N channels of the pixels in 32-bit lanes, each mixed by `mix`, in bytes 0 to N - 1.
template <int N, class L, class Mix, class... Halves>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints mixed_channels(const Mix& mix, typename L::Ints k,
                                                         typename L::Ints t, typename L::Ints b,
                                                         Halves&... halves) {
  static_assert(N == 1 || N == 3);
  const auto first = mixed_channel<0, L>(mix, k, t, b, halves...);
  if constexpr (N == 1) {
    return first;
  } else {
    const auto second = mixed_channel<1, L>(mix, k, t, b, halves...);
    const auto third = mixed_channel<2, L>(mix, k, t, b, halves...);
    return L::bit_or(L::bit_or(first, second), third);
  }
}

// The pixels of a register of 32-bit lanes, as merge_lanes32() takes them.
template <class L>
struct Lanes32Pixels {
  typename L::Ints t, b, k, ta, ba;
};

// mixed_channels() by the double sequence, for the rare registers that hold a half. Not inlined:
// the common path keeps its registers.
template <class L, int N>
[[gnu::noinline]] typename L::Ints channels_by_doubles(const Lanes32Pixels<L>& p) {
  const Lanes32Mix<L> mix(p.ta, p.ba, L::eq_i32(p.ta, L::zero()));
  return mixed_channels<N, L>(mix, p.k, p.t, p.b);
}

// The merged pixels of a register of 32-bit lanes, one pixel to a lane: its N channels in bytes
// 0 to N - 1 of t and b, other bytes ignored; its alpha bytes as the lane values of ta and ba.
// The result holds the output pixel in bytes 0 to N, higher bytes 0.
//
// Registers where every top alpha is 0 (a copy), every base alpha is 255 (the masked mix with
// the top alpha as mask, alpha 255) or every base alpha is 0 (the top with its alpha) skip the
// mix, and the first also the kernel: each is what the alpha mix gives there.
template <class L, int N, class Kernel>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints merge_lanes32(typename L::Ints t, typename L::Ints b,
                                                        typename L::Ints ta, typename L::Ints ba) {
  using Ints = typename L::Ints;
  // Formed where they are used: kept from the start they would take registers from the mix.
  const auto channels = [] { return L::splat_i32(static_cast<std::int32_t>((1u << 8 * N) - 1)); };
  const auto transparent = [&] { return L::eq_i32(ta, L::zero()); };
  const auto copy = [&] { return L::bit_or(L::bit_and(b, channels()), L::shl_i32(ba, 8 * N)); };
  if (L::all_zero(ta)) {
    return copy();
  }
  const Ints k = Kernel::template lanes<L>(t, b);
  if (L::all_zero(ba)) {
    const Ints over_nothing = L::bit_or(L::bit_and(t, channels()), L::shl_i32(ta, 8 * N));
    return L::select(transparent(), copy(), over_nothing);
  }
  if (L::all_set(L::eq_i32(ba, L::splat_i32(255)))) {
    const Ints mixed = masked_mix_lanes<L>(L::spread_low_byte_of_lanes32(ta), k, b);
    return L::bit_or(L::bit_and(mixed, channels()),
                     L::splat_i32(static_cast<std::int32_t>(0xFFu << 8 * N)));
  }
  Ints halves = L::zero();
  const AlphaMixLanes<L> mix(ta, ba);
  Ints merged = mixed_channels<N, L>(mix, k, t, b, halves);
  if (L::any_set(halves)) [[unlikely]] {
    merged = channels_by_doubles<L, N>({t, b, k, ta, ba});
  }
  merged = L::bit_or(merged, L::shl_i32(mix.output_alpha(), 8 * N));
  return L::select(transparent(), copy(), merged);
}

// The inputs of a block, as its format has them in registers.
template <class L>
struct BlockInputs {
  typename L::Ints top, base, top_alpha, base_alpha;
};

// How the blocks of each pixel format are loaded, merged and stored. kPixels pixels a block;
// load() reads the block at a pixel of the run, the run's last block included.

// Colour pixels of 3 or 4 bytes, one to each 32-bit lane. The last block of a run of 4-byte
// pixels must not read the last pixel's fourth byte, unless that is an alpha byte: a plane may
// be each pixel's fourth byte, as hosts keep colour layers with alpha, and is taken from the
// pixels' lanes then.
template <class L, std::int32_t kPixelStride, bool kPackedPlanes>
struct ColourBlocks {
  using Ints = typename L::Ints;
  static constexpr int kChannels = 3;
  static constexpr int kPixels = L::kLanes32;

  LIGHTBLEND_ALWAYS_INLINE static bool alpha_in_pixels(const std::uint8_t* pixels,
                                                       const std::uint8_t* plane,
                                                       std::int32_t stride) {
    return !kPackedPlanes && kPixelStride == 4 && plane == pixels + 3 && stride == 4;
  }

  // The block's pixels, and its alphas from a plane or from their fourth bytes.
  LIGHTBLEND_ALWAYS_INLINE static void load_run(const std::uint8_t* first,
                                                const std::uint8_t* plane, std::int32_t stride,
                                                bool in_pixels, bool last, Ints& pixels,
                                                Ints& alpha) {
    if constexpr (kPixelStride == 3) {
      pixels = L::load_exactly_rgb_to_lanes32(first);
    } else {
      pixels = last && !in_pixels ? L::load_exactly_rgbx_to_lanes32(first) : L::load(first);
    }
    if constexpr (kPackedPlanes) {
      alpha = L::load_u8_to_lanes32(plane);
    } else {
      alpha = in_pixels ? L::shr_u32(pixels, 24) : plane_lanes<L, false>(plane, stride);
    }
  }

  LIGHTBLEND_ALWAYS_INLINE static BlockInputs<L> load(const MergeRun& run, std::int32_t pixel,
                                                      bool last) {
    BlockInputs<L> in;
    load_run(advance(run.top, pixel, kPixelStride),
             advance(run.top_alpha, pixel, run.top_alpha_stride), run.top_alpha_stride,
             alpha_in_pixels(run.top, run.top_alpha, run.top_alpha_stride), last, in.top,
             in.top_alpha);
    load_run(advance(run.base, pixel, kPixelStride),
             advance(run.base_alpha, pixel, run.base_alpha_stride), run.base_alpha_stride,
             alpha_in_pixels(run.base, run.base_alpha, run.base_alpha_stride), last, in.base,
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
  static constexpr int kChannels = 1;
  static constexpr int kPixels = L::kLanes32;

  LIGHTBLEND_ALWAYS_INLINE static BlockInputs<L> load(const MergeRun& run, std::int32_t pixel,
                                                      bool) {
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
  using Ints = typename L::Ints;
  static constexpr int kChannels = 1;
  static constexpr int kPixels = L::kBytes;
  static constexpr bool kReadsPackedPlanes = !kInterleaved;

  LIGHTBLEND_ALWAYS_INLINE static BlockInputs<L> load(const MergeRun& run, std::int32_t pixel,
                                                      bool) {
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

// The whole run, at least one block long. The last block's inputs are loaded before anything
// is stored: in place, the pixels it shares with the block before it are still inputs then, and
// both blocks write them the same bytes.
template <class F, class Kernel>
void merge_blocks(const MergeRun& run) {
  constexpr std::int32_t kPacked = F::kChannels + 1;
  const std::int32_t last_pixel = run.count - F::kPixels;
  const auto last = F::load(run, last_pixel, true);
  const MergeRun local = run;  // fields copied: stores through bytes could change them
  for (std::int32_t pixel = 0; pixel < last_pixel; pixel += F::kPixels) {
    F::template merge<Kernel>(advance(local.out, pixel, kPacked), F::load(local, pixel, false));
  }
  F::template merge<Kernel>(advance(local.out, last_pixel, kPacked), last);
}

// Calls visit(blocks) with the block format for the run's pixels and says whether there was
// one: grey pixels of 2 bytes only with the alphas interleaved, and no run shorter than a block.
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

// A plane as packed bytes, a stretch of pixels at a time: itself where it is packed, a buffer of
// its byte splatted once where it is constant, and otherwise its bytes gathered into the buffer.
template <class L, std::int32_t kBufferBytes>
class PackedPlane {
 public:
  // Enough of the buffer is filled for a stretch of `count` pixels at most.
  LIGHTBLEND_ALWAYS_INLINE PackedPlane(const std::uint8_t* plane, std::int32_t stride,
                                       std::int32_t count)
      : plane_(plane), stride_(stride) {
    if (stride == 0) {
      const std::int32_t filled = count < kBufferBytes ? count : kBufferBytes;
      for (std::int32_t i = 0; i < filled; i += L::kBytes) {
        L::store(buffer_ + i, L::splat_u8(*plane));
      }
    }
  }

  // The plane bytes of pixels start to start + count - 1, packed.
  LIGHTBLEND_ALWAYS_INLINE const std::uint8_t* bytes(std::int32_t start, std::int32_t count) {
    if (stride_ == 1) {
      return plane_ + start;
    }
    if (stride_ != 0) {
      for (std::int32_t i = 0; i < count; ++i) {
        buffer_[i] = *advance(plane_, start + i, stride_);
      }
    }
    return buffer_;
  }

 private:
  const std::uint8_t* plane_;
  std::int32_t stride_;
  alignas(L::kBytes) std::uint8_t buffer_[kBufferBytes];
};

// Blocks that read packed planes alone take others a stretch at a time. Every stretch is at
// least one block long: the last takes the pixels a shorter one would have. Inputs never
// overlap the output but in place, which these blocks' pixels cannot be (paths.cpp), so
// gathering early reads the reference's bytes.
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
        if constexpr (ReadsPackedPlanesAlone<F>) {
          if (run.top_alpha_stride != 1 || run.base_alpha_stride != 1) {
            merge_packing_planes<L, F, Kernel>(run);
            return;
          }
        }
        merge_blocks<F, Kernel>(run);
      });
    }
  });
  return took_run;
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
