// The run loops of the vector paths, written once for any lane type L and compiled by one
// translation unit per instruction set, in that instruction set's namespace (LIGHTBLEND_ISA) and
// with internal linkage: code compiled with one set of target flags can never be shared with a
// caller compiled for another. A run is computed in whole blocks of pixels, its last
// pixels through a copy on the stack; a layout without a vector form is left to the reference
// path. A block reads all its inputs before it writes, so callers use it
// only for layouts where that order gives the same bytes as the reference's pixel-by-pixel order
// (see paths.cpp).
//
// Memory discipline: loads never reach past the last channel byte of a run (whole_blocks) nor
// outside the bytes of a plane; stores write output channel bytes only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compositing/kernels.h"
#include "compositing/lanes.h"
#include "compositing/mixes.h"
#include "compositing/runs.h"
#include "compositing/simd/real_lanes.h"

#if !defined(LIGHTBLEND_ISA)
#error "include from a vector path's translation unit, which names its instruction set"
#endif

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// How the pixels of a run lie in memory: grey one byte each, colour three bytes packed or with a
// spare fourth byte.
enum class PixelFormat { grey, rgb3, rgb4 };

// How a block of pixels sits in registers: grey pixels one to a byte lane; colour pixels one to
// a 32-bit lane, channels in its bytes 0 to 2 (byte 3 is whatever follows and is never stored).
template <class L, PixelFormat format>
struct Format;

template <class L>
struct Format<L, PixelFormat::grey> {
  static constexpr int kChannels = 1;
  static constexpr std::int32_t kStride = 1;
  static constexpr int kPixels = L::kBytes;
  static constexpr int kLoadBytes = L::kBytes;
  static typename L::Ints load(const std::uint8_t* p) { return L::load(p); }
  static void store(std::uint8_t* p, typename L::Ints v) { L::store(p, v); }
};

template <class L>
struct Format<L, PixelFormat::rgb3> {
  static constexpr int kChannels = 3;
  static constexpr std::int32_t kStride = 3;
  static constexpr int kPixels = L::kLanes32;
  static constexpr int kLoadBytes = L::kBytes;
  static typename L::Ints load(const std::uint8_t* p) { return L::load_rgb_to_lanes32(p); }
  static void store(std::uint8_t* p, typename L::Ints v) { L::store_lanes32_as_rgb(p, v); }
};

template <class L>
struct Format<L, PixelFormat::rgb4> {
  static constexpr int kChannels = 3;
  static constexpr std::int32_t kStride = 4;
  static constexpr int kPixels = L::kLanes32;
  static constexpr int kLoadBytes = L::kBytes;
  static typename L::Ints load(const std::uint8_t* p) { return L::load(p); }
  // The three low bytes of each lane to its pixel; the fourth byte is never written. Two stores
  // a pixel, from a copy on the stack, which keeps the arithmetic units free for the next block.
  static void store(std::uint8_t* p, typename L::Ints v) {
    std::uint8_t words[L::kBytes];
    L::store(words, v);
    for (int i = 0; i < L::kLanes32; ++i) {
      std::memcpy(p + i * kStride, words + 4 * i, 2);
      p[i * kStride + 2] = words[4 * i + 2];
    }
  }
};

// Calls visit(format) for the pixel formats the vector paths handle and says whether it did.
template <class L, class Visit>
bool visit_format(std::int32_t channels, std::int32_t pixel_stride, Visit&& visit) {
  if (channels == 1 && pixel_stride == 1) {
    visit(Format<L, PixelFormat::grey>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 3) {
    visit(Format<L, PixelFormat::rgb3>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 4) {
    visit(Format<L, PixelFormat::rgb4>{});
    return true;
  }
  return false;
}

// The blocks whose loads, kLoadBytes from the block's first byte, end at or before the run's
// last channel byte.
template <class F>
std::int32_t whole_blocks(std::int32_t count) {
  const std::size_t run_bytes = static_cast<std::size_t>(count - 1) * F::kStride + F::kChannels;
  if (run_bytes < F::kLoadBytes) {
    return 0;
  }
  const std::size_t block_bytes = static_cast<std::size_t>(F::kPixels) * F::kStride;
  return static_cast<std::int32_t>((run_bytes - F::kLoadBytes) / block_bytes + 1);
}

// The plane bytes of a block's pixels, one to each pixel's lane: byte lanes for grey, 32-bit
// lanes for colour. Exactly the block's plane bytes are read.
template <class L, class F>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints plane_lanes(const std::uint8_t* first,
                                                      std::int32_t stride) {
  if constexpr (F::kChannels == 1) {
    if (stride == 1) {
      return L::load(first);
    }
    if (stride == 0) {
      return L::splat_u8(*first);
    }
    std::uint8_t gathered[L::kBytes];
    for (int i = 0; i < L::kBytes; ++i) {
      gathered[i] = *advance(first, i, stride);
    }
    return L::set_bytes(gathered);
  } else {
    if (stride == 1) {
      return L::load_u8_to_lanes32(first);
    }
    if (stride == 0) {
      return L::splat_i32(*first);
    }
    std::uint32_t gathered[L::kLanes32];
    for (int i = 0; i < L::kLanes32; ++i) {
      gathered[i] = *advance(first, i, stride);
    }
    return L::set_lanes32(gathered);
  }
}

// A pixel's plane byte in the lane of each of its channel bytes.
template <class L, class F>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints to_channel_lanes(typename L::Ints pixel_lanes) {
  if constexpr (F::kChannels == 1) {
    return pixel_lanes;
  } else {
    return L::spread_low_byte_of_lanes32(pixel_lanes);
  }
}

// The run's fields are copied to locals: stores through byte pointers might otherwise be taken
// to change them, and they would be read again for every block.
template <class L, class F, class Kernel>
void blend_blocks(const BlendRun& run, std::int32_t blocks) {
  std::uint8_t* const base = run.base;
  const std::uint8_t* const top = run.top;
  const std::uint8_t* mask = run.mask;
  const std::int32_t mask_stride = run.mask_stride;
  const std::size_t end = static_cast<std::size_t>(blocks) * F::kPixels * F::kStride;
  for (std::size_t at = 0; at < end; at += F::kPixels * F::kStride) {
    const auto t = F::load(top + at);
    const auto b = F::load(base + at);
    const auto m = to_channel_lanes<L, F>(plane_lanes<L, F>(mask, mask_stride));
    F::store(base + at, masked_mix_lanes<L>(m, Kernel::template lanes<L>(t, b), b));
    mask = advance(mask, F::kPixels, mask_stride);
  }
}

// The last pixels of a run, fewer than the loads of a block reach over, are computed as whole
// blocks on a copy on the stack: their channel and plane bytes are copied in, exactly the bytes
// they own, and their output bytes copied back out.
template <class L, class F>
struct Staged {
  static constexpr int kMaxPixels = 2 * F::kPixels;  // whole_blocks() leaves fewer
  static constexpr int kBytes =
      (kMaxPixels * (F::kStride + 1) / L::kBytes + 2) * L::kBytes;  // with room for loads

  std::uint8_t bytes[kBytes];

  Staged() {
    for (int i = 0; i < kBytes; i += L::kBytes) {
      L::store(bytes + i, L::zero());
    }
  }

  static std::int32_t blocks(std::int32_t count) { return (count + F::kPixels - 1) / F::kPixels; }

  // `width` bytes of each of `count` items, from items `from_stride` apart to items `to_stride`
  // apart. A member, so that it is private to the instruction set's translation unit.
  static void copy_items(const std::uint8_t* from, std::int32_t from_stride, std::uint8_t* to,
                         std::int32_t to_stride, std::int32_t count, int width) {
    for (std::int32_t i = 0; i < count; ++i) {
      for (int c = 0; c < width; ++c) {
        advance(to, i, to_stride)[c] = advance(from, i, from_stride)[c];
      }
    }
  }
};

template <class L, class F, class Kernel>
void blend_staged(const BlendRun& tail) {
  Staged<L, F> top, base, mask;
  Staged<L, F>::copy_items(tail.top, tail.pixel_stride, top.bytes, F::kStride, tail.count,
                           F::kChannels);
  Staged<L, F>::copy_items(tail.base, tail.pixel_stride, base.bytes, F::kStride, tail.count,
                           F::kChannels);
  Staged<L, F>::copy_items(tail.mask, tail.mask_stride, mask.bytes, 1, tail.count, 1);
  blend_blocks<L, F, Kernel>({base.bytes, top.bytes, mask.bytes, F::kStride, 1, tail.count},
                             Staged<L, F>::blocks(tail.count));
  Staged<L, F>::copy_items(base.bytes, F::kStride, tail.base, tail.pixel_stride, tail.count,
                           F::kChannels);
}

// Whether the kernel has a form for registers of lanes; a mode can land with the reference path
// alone.
template <class Kernel, class L>
concept HasLaneForm = requires(typename L::Ints v) {
  Kernel::template lanes<L>(v, v);
};

// Computes the whole run and says so, or says it did not and touches nothing: for a pixel format
// or a mode without a vector form.
template <class L>
bool blend_vector(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  bool took_run = false;
  visit_format<L>(channels, run.pixel_stride, [&](auto format) {
    visit_kernel(mode, [&](auto kernel) {
      using F = decltype(format);
      using Kernel = decltype(kernel);
      if constexpr (HasLaneForm<Kernel, L>) {
        const std::int32_t blocks = whole_blocks<F>(run.count);
        blend_blocks<L, F, Kernel>(run, blocks);
        const std::int32_t done = blocks * F::kPixels;
        if (done < run.count) {
          blend_staged<L, F, Kernel>(rest_of(run, done));
        }
        took_run = true;
      }
    });
  });
  return took_run;
}

// The alpha mix of the pixels in the 32-bit lanes of a register, in doubles, half a register at
// a time; each result rounded as round_to_channel() does: + 0.5, then truncated. Lanes with a
// top alpha of 0 take a coverage of 1 instead of one that may be 0, so that no lane divides by
// 0; their results are replaced by the copy of the base.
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
  const Lanes32Mix<L> mix(ta, ba, transparent);
  const Ints byte = L::splat_i32(0xFF);
  Ints merged = L::shl_i32(output_alpha_lanes<L>(ta, ba), 24);
  for (int c = 0; c < 3; ++c) {
    const auto channel_of = [&](Ints x) { return L::bit_and(L::shr_u32(x, 8 * c), byte); };
    const Ints value = mix.channel(channel_of(k), channel_of(t), channel_of(b));
    merged = L::bit_or(merged, L::shl_i32(value, 8 * c));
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
        const Lanes32Mix<L> mix(ta4.q[q], ba4.q[q], L::eq_i32(ta4.q[q], L::zero()));
        mixed.q[q] = mix.channel(k4.q[q], t4.q[q], b4.q[q]);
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
