// The merge run loop of the vector paths. A run is computed in whole blocks of pixels, its last
// pixels through a copy on the stack. A block reads all its inputs before it writes, so callers
// use it only where that order gives the same bytes as the reference's pixel-by-pixel order (see
// paths.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "compositing/kernels.h"
#include "compositing/mixes.h"
#include "compositing/runs.h"
#include "compositing/simd/formats.h"
#include "compositing/simd/real_lanes.h"

#if !defined(LIGHTBLEND_ISA)
#error "include from a vector path's translation unit, which names its instruction set"
#endif

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// The alpha mix of the pixels in the 32-bit lanes of a register by the double sequence itself,
// half a register at a time, for the registers where AlphaMixLanes cannot tell a byte; each result
// rounded as round_to_channel() does: + 0.5, then truncated. Lanes with a top alpha of 0 take a
// coverage of 1 instead of one that may be 0, so that no lane divides by 0; their results are
// replaced by the copy of the base.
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

// Colour pixels, 32-bit lanes in, packed 4-byte pixels out. Blocks where every top alpha is 0
// (a copy), every base alpha is 255 (the masked mix with the top alpha as mask, alpha 255) or
// every base alpha is 0 (the top with its alpha) skip the doubles: each is what the alpha mix
// gives there.
template <class L>
LIGHTBLEND_ALWAYS_INLINE void merge_colour_block(std::uint8_t* out, typename L::Ints t,
                                                 typename L::Ints b, typename L::Ints k,
                                                 typename L::Ints ta, typename L::Ints ba) {
  using Ints = typename L::Ints;
  const Ints channels = L::splat_i32(0x00FFFFFF);
  const Ints transparent = L::eq_i32(ta, L::zero());
  const Ints copy = L::bit_or(L::bit_and(b, channels), L::shl_i32(ba, 24));
  if (L::all_set(transparent)) {
    L::store(out, copy);
    return;
  }
  if (L::all_set(L::eq_i32(ba, L::splat_i32(255)))) {
    const Ints mixed = masked_mix_lanes<L>(L::spread_low_byte_of_lanes32(ta), k, b);
    L::store(out, L::bit_or(L::bit_and(mixed, channels), L::splat_i32(-16777216)));  // alpha 255
    return;
  }
  if (L::all_set(L::eq_i32(ba, L::zero()))) {
    const Ints over_nothing = L::bit_or(L::bit_and(t, channels), L::shl_i32(ta, 24));
    L::store(out, L::select(transparent, copy, over_nothing));
    return;
  }
  const Ints byte = L::splat_i32(0xFF);
  const Ints alpha = L::shl_i32(output_alpha_lanes<L>(ta, ba), 24);
  Ints merged = alpha;
  Ints halves = L::zero();
  const AlphaMixLanes<L> mix(ta, ba);
  for (int c = 0; c < 3; ++c) {
    const auto channel_of = [&](Ints x) { return L::bit_and(L::shr_u32(x, 8 * c), byte); };
    const Ints value = mix.channel(channel_of(k), channel_of(t), channel_of(b), halves);
    merged = L::bit_or(merged, L::shl_i32(value, 8 * c));
  }
  if (L::any_set(halves)) {
    const Lanes32Mix<L> exact(ta, ba, transparent);
    merged = alpha;
    for (int c = 0; c < 3; ++c) {
      const auto channel_of = [&](Ints x) { return L::bit_and(L::shr_u32(x, 8 * c), byte); };
      const Ints value = exact.channel(channel_of(k), channel_of(t), channel_of(b));
      merged = L::bit_or(merged, L::shl_i32(value, 8 * c));
    }
  }
  L::store(out, L::select(transparent, copy, merged));
}

// Grey pixels, byte lanes in, packed 2-byte pixels out; the doubles work on quarters of the
// block. Same shortcuts as for colour.
template <class L>
LIGHTBLEND_ALWAYS_INLINE void merge_grey_block(std::uint8_t* out, typename L::Ints t,
                                               typename L::Ints b, typename L::Ints k,
                                               typename L::Ints ta, typename L::Ints ba) {
  using Ints = typename L::Ints;
  const Ints transparent = L::eq_u8(ta, L::zero());
  Ints value = b;
  Ints alpha = ba;
  if (!L::all_set(transparent)) {
    if (L::all_set(L::eq_u8(ba, L::splat_u8(255)))) {
      value = masked_mix_lanes<L>(ta, k, b);
      alpha = L::splat_u8(255);
    } else if (L::all_set(L::eq_u8(ba, L::zero()))) {
      value = L::select(transparent, b, t);
      alpha = ta;
    } else {
      alpha = L::narrow_i16_to_u8(output_alpha_lanes<L>(L::widen_lo_u8(ta), L::widen_lo_u8(ba)),
                                  output_alpha_lanes<L>(L::widen_hi_u8(ta), L::widen_hi_u8(ba)));
      const auto t4 = Quarters<L>::widen(t), b4 = Quarters<L>::widen(b), k4 = Quarters<L>::widen(k);
      const auto ta4 = Quarters<L>::widen(ta), ba4 = Quarters<L>::widen(ba);
      Quarters<L> mixed;
      for (int q = 0; q < 4; ++q) {
        Ints halves = L::zero();
        mixed.q[q] =
            AlphaMixLanes<L>(ta4.q[q], ba4.q[q]).channel(k4.q[q], t4.q[q], b4.q[q], halves);
        if (L::any_set(halves)) {
          const Lanes32Mix<L> exact(ta4.q[q], ba4.q[q], L::eq_i32(ta4.q[q], L::zero()));
          mixed.q[q] = exact.channel(k4.q[q], t4.q[q], b4.q[q]);
        }
      }
      value = L::select(transparent, b, mixed.narrow());
    }
  }
  Ints first, second;
  L::interleave_u8(value, alpha, first, second);
  L::store(out, first);
  L::store(out + L::kBytes, second);
}

template <class L, class F, class Kernel>
void merge_blocks(const MergeRun& run, std::int32_t blocks) {
  std::uint8_t* out = run.out;
  const std::uint8_t* const top = run.top;
  const std::uint8_t* const base = run.base;
  const std::uint8_t* top_alpha = run.top_alpha;
  const std::uint8_t* base_alpha = run.base_alpha;
  const std::int32_t top_alpha_stride = run.top_alpha_stride;
  const std::int32_t base_alpha_stride = run.base_alpha_stride;
  const std::size_t end = static_cast<std::size_t>(blocks) * F::kPixels * F::kStride;
  for (std::size_t at = 0; at < end; at += F::kPixels * F::kStride) {
    const auto t = F::load(top + at);
    const auto b = F::load(base + at);
    const auto ta = plane_lanes<L, F>(top_alpha, top_alpha_stride);
    const auto ba = plane_lanes<L, F>(base_alpha, base_alpha_stride);
    const auto k = Kernel::template lanes<L>(t, b);
    if constexpr (F::kChannels == 1) {
      merge_grey_block<L>(out, t, b, k, ta, ba);
    } else {
      merge_colour_block<L>(out, t, b, k, ta, ba);
    }
    out += F::kPixels * (F::kChannels + 1);
    top_alpha = advance(top_alpha, F::kPixels, top_alpha_stride);
    base_alpha = advance(base_alpha, F::kPixels, base_alpha_stride);
  }
}

template <class L, class F, class Kernel>
void merge_staged(const MergeRun& tail) {
  Staged<L, F> top, base, top_alpha, base_alpha, out;
  Staged<L, F>::copy_items(tail.top, tail.pixel_stride, top.bytes, F::kStride, tail.count,
                           F::kChannels);
  Staged<L, F>::copy_items(tail.base, tail.pixel_stride, base.bytes, F::kStride, tail.count,
                           F::kChannels);
  Staged<L, F>::copy_items(tail.top_alpha, tail.top_alpha_stride, top_alpha.bytes, 1, tail.count,
                           1);
  Staged<L, F>::copy_items(tail.base_alpha, tail.base_alpha_stride, base_alpha.bytes, 1, tail.count,
                           1);
  merge_blocks<L, F, Kernel>({out.bytes, top.bytes, base.bytes, top_alpha.bytes, base_alpha.bytes,
                              F::kStride, 1, 1, tail.count},
                             Staged<L, F>::blocks(tail.count));
  constexpr int kPacked = F::kChannels + 1;
  Staged<L, F>::copy_items(out.bytes, kPacked, tail.out, kPacked, tail.count, kPacked);
}

template <class L>
bool merge_vector(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  bool took_run = false;
  visit_format<L>(channels, run.pixel_stride, [&](auto format) {
    visit_kernel(mode, [&](auto kernel) {
      using F = decltype(format);
      using Kernel = decltype(kernel);
      if constexpr (HasLaneForm<Kernel, L>) {
        const std::int32_t blocks = whole_blocks<F>(run.count);
        merge_blocks<L, F, Kernel>(run, blocks);
        const std::int32_t done = blocks * F::kPixels;
        if (done < run.count) {
          merge_staged<L, F, Kernel>(rest_of(run, done, F::kChannels));
        }
        took_run = true;
      }
    });
  });
  return took_run;
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
