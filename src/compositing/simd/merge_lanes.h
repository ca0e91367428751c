// The merge of the pixels in the 32-bit lanes of a register, for merge's block formats
// (merge_blocks.h): the alpha mix of each channel, exact in float32 where that tells the byte and
// by the double sequence where it is a half, and the shortcuts of registers that need no mix.
#pragma once

#include <cstdint>

#include "compositing/lanes.h"
#include "compositing/mixes.h"
#include "compositing/simd/kernel_lanes.h"
#include "compositing/simd/mix_lanes.h"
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

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
