// The blend run loop of the vector paths. A run is computed in whole blocks of pixels (formats.h,
// ChannelBytes), its last pixels as the first pixels of one more block, loaded and stored in
// registers by their own bytes alone. A block reads all its inputs before it writes, so callers
// use it only where that order gives the same bytes as the reference's pixel-by-pixel order (see
// paths.cpp).
//
// A blend runs no floating-point instruction, and so needs no floating-point environment, with
// one exception: a kernel whose fastest lane form uses floating point (Vivid Light's float32
// division) takes it on runs long enough to pay for setting the default environment, and then
// sets it itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "compositing/fp_environment.h"
#include "compositing/kernels.h"
#include "compositing/paths.h"
#include "compositing/runs.h"
#include "compositing/simd/blend_arithmetic.h"
#include "compositing/simd/formats.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// Channel bytes of the shortest run for which Vivid Light's float32 division, with the cost of
// setting the floating-point environment (about a hundred vector operations' time), beats the
// long division in integers: about three registers' worth, measured.
constexpr std::int32_t kBytesWorthFloats = 96;

// Blocks whose float32 divisions run one after the other, their kernel values kept on the stack,
// before the blocks are mixed: the long divisions then overlap each other rather than the mixes'
// many short operations, and fewer values are live at a time.
constexpr int kBlocksDividedAtOnce = 4;

// The pixels of a mask as blend's block loop reads them: packed (a stride of 1, or of 0 over a
// splatted block's worth of one byte), or between the pixels with kInterleavedMask.
struct BlockMask {
  const std::uint8_t* first;
  std::int32_t stride;
};

// Whole blocks from the run's first pixel and, with kTails, the pixels after them too; returns
// how many pixels it computed. Loads may read the first `readable` pixels (at least the run's):
// a stretch of a longer run lets its last block read the pixels after it.
//
// The run is taken field by field, and kept in locals: stores through byte pointers might
// otherwise be taken to change a struct's fields, which would be read again for every block,
// and a copy of the caller's struct would wait for its stores.
template <class L, class F, class Kernel, bool floats, bool kInterleavedMask, bool kTails>
std::int32_t blend_blocks(std::uint8_t* const base, const std::uint8_t* const top,
                          BlockMask block_mask, const std::int32_t count,
                          const std::int32_t readable) {
  using Block = BlendBlock<L, F, Kernel, floats>;
  constexpr PlaneLayout kMaskLayout =
      kInterleavedMask ? PlaneLayout::interleaved : PlaneLayout::packed;
  const std::uint8_t* mask = block_mask.first;
  const std::int32_t mask_stride = block_mask.stride;
  constexpr std::size_t kBlockBytes = static_cast<std::size_t>(F::kPixels) * F::kStride;
  const std::int32_t blocks = std::min(whole_blocks<F>(readable), count / F::kPixels);
  const std::size_t end = static_cast<std::size_t>(blocks) * kBlockBytes;
  std::size_t at = 0;
  if constexpr (floats) {
    constexpr std::size_t kStretchBytes = kBlocksDividedAtOnce * kBlockBytes;
    for (; at + kStretchBytes <= end; at += kStretchBytes) {
      typename F::B kernel_values[kBlocksDividedAtOnce];
      for (int i = 0; i < kBlocksDividedAtOnce; ++i) {
        const std::size_t block = at + i * kBlockBytes;
        kernel_values[i] = Block::kernel_values(F::load(top + block), F::load(base + block));
      }
      for (int i = 0; i < kBlocksDividedAtOnce; ++i) {
        const std::size_t block = at + i * kBlockBytes;
        auto b = F::load(base + block);
        Block::mix(b, kernel_values[i], block_plane<L, F, kMaskLayout>(mask));
        F::store(base + block, b);
        mask = advance(mask, F::kPixels, mask_stride);
      }
    }
  }
  for (; at < end; at += kBlockBytes) {
    const auto t = F::load(top + at);
    auto b = F::load(base + at);
    Block::blend(b, t, block_plane<L, F, kMaskLayout>(mask));
    F::store(base + at, b);
    mask = advance(mask, F::kPixels, mask_stride);
  }
  if constexpr (!kTails) {
    return blocks * F::kPixels;
  }
  // The pixels after the whole blocks, a block's worth at a time: there may be more than one
  // block's worth where a block's loads reach past its own pixels.
  for (std::int32_t done = blocks * F::kPixels; done < count; done += F::kPixels) {
    const int pixels = count - done < F::kPixels ? count - done : F::kPixels;
    const auto t = F::load_first(top + at, pixels);
    auto b = F::load_first(base + at, pixels);
    Block::blend(b, t, block_plane<L, F, kMaskLayout>(mask, pixels), F::registers_for(pixels));
    F::store_first(base + at, b, pixels);
    mask = advance(mask, F::kPixels, mask_stride);
    at += kBlockBytes;
  }
  return count;
}

// Whether the mask is the bytes after the channels of the top or the base pixels.
LIGHTBLEND_ALWAYS_INLINE bool mask_between_pixels(const BlendRun& run, std::int32_t channels) {
  if (run.mask_stride != run.pixel_stride) {
    return false;
  }
  for (const std::uint8_t* pixels : {run.top, static_cast<const std::uint8_t*>(run.base)}) {
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(run.mask) - reinterpret_cast<std::uintptr_t>(pixels);
    if (offset >= static_cast<std::uintptr_t>(channels) &&
        offset < static_cast<std::uintptr_t>(run.pixel_stride)) {
      return true;
    }
  }
  return false;
}

// Pixels of a gathered mask are blended a stretch at a time, the stretch's mask bytes first
// gathered into a packed buffer: a whole number of float stretches of every block form. The mask
// is never written (paths.cpp), so gathering it early reads the bytes the reference reads.
template <class L>
constexpr std::int32_t kGatheredStretch = 8 * L::kBytes;

// The loop for a mask of any layout: the block loop reads packed and interleaved masks alone, so
// a constant mask becomes a splatted block read with a step of 0, and any other a packed buffer.
template <class L, class F, class Kernel, bool floats, bool kTails>
std::int32_t blend_any_mask(const BlendRun& run, std::int32_t channels) {
  const auto blocks = [&](auto interleaved, BlockMask mask) {
    return blend_blocks<L, F, Kernel, floats, interleaved, kTails>(run.base, run.top, mask,
                                                                   run.count, run.count);
  };
  if (run.mask_stride == 1) {
    return blocks(std::false_type{}, {run.mask, 1});
  }
  if constexpr (F::kReadsInterleavedPlanes) {
    if (mask_between_pixels(run, channels)) {
      return blocks(std::true_type{}, {run.mask, run.mask_stride});
    }
  }
  if (run.mask_stride == 0) {
    alignas(L::kBytes) std::uint8_t splatted[L::kBytes];
    L::store(splatted, L::splat_u8(*run.mask));
    return blocks(std::false_type{}, {splatted, 0});
  }
  std::uint8_t packed[kGatheredStretch<L>];
  for (std::int32_t start = 0; start < run.count; start += kGatheredStretch<L>) {
    const std::int32_t count = std::min(run.count - start, kGatheredStretch<L>);
    const std::uint8_t* const mask = advance(run.mask, start, run.mask_stride);
    if constexpr (GathersBytes<L>) {
      L::gather_u8(packed, mask, count, run.mask_stride);
    } else {
      for (std::int32_t i = 0; i < count; ++i) {
        packed[i] = *advance(mask, i, run.mask_stride);
      }
    }
    const std::int32_t done = blend_blocks<L, F, Kernel, floats, false, kTails>(
        advance(run.base, start, run.pixel_stride), advance(run.top, start, run.pixel_stride),
        {packed, 1}, count, run.count - start);
    if (done < count) {
      return start + done;
    }
  }
  return run.count;
}

// The pixel strides (1 and 2 for grey, 3 and 4 for colour) whose last pixels, after the whole
// blocks, a path computes itself; it leaves those of the others to the next path down.
constexpr unsigned tails_for_strides(std::initializer_list<int> strides) {
  unsigned bits = 0;
  for (const int stride : strides) {
    bits |= 1u << stride;
  }
  return bits;
}

// The fewest pixels of a run of format F of which blend_blocks() computes any: one where it
// computes the pixels after the whole blocks, else a whole block, whose loads may reach past it.
template <class F, bool kTails>
constexpr std::int32_t fewest_pixels_of_blocks() {
  if constexpr (kTails) {
    return 1;
  } else {
    const std::int32_t covering_the_loads =
        (F::kLoadBytes - F::kChannels + F::kStride - 1) / F::kStride + 1;
    return std::max<std::int32_t>(F::kPixels, covering_the_loads);
  }
}

// blend_vector()'s reach (paths.h, BlendReach) at each pixel stride.
template <class L, unsigned kTailStrides>
constexpr BlendReach blend_vector_reach() {
  constexpr auto tails = [](int stride) { return (kTailStrides >> stride & 1) != 0; };
  return {kNoBlendForm, fewest_pixels_of_blocks<ChannelBytes<L, PixelFormat::grey>, tails(1)>(),
          fewest_pixels_of_blocks<ChannelBytes<L, PixelFormat::grey_pair>, tails(2)>(),
          fewest_pixels_of_blocks<ChannelBytes<L, PixelFormat::rgb3, ShufflesBytes<L>>, tails(3)>(),
          fewest_pixels_of_blocks<ChannelBytes<L, PixelFormat::rgb4>, tails(4)>()};
}

// Computes the run's first pixels and says how many: all of them, none for a pixel format or a
// mode without a vector form, or for a pixel stride not in kTailStrides (tails_for_strides) only
// the whole blocks, leaving the rest to the next path down.
template <class L, unsigned kTailStrides>
std::int32_t blend_vector(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  std::int32_t done = 0;
  visit_channel_bytes<L>(channels, run.pixel_stride, [&](auto format) {
    visit_kernel(mode, [&](auto kernel) {
      using F = decltype(format);
      using Kernel = decltype(kernel);
      constexpr bool kTails = (kTailStrides >> F::kStride & 1) != 0;
      if constexpr (HasLaneForms<Kernel>) {
        if constexpr (Kernel::lanes_use_floats) {
          if (run.count >= kBytesWorthFloats / F::kChannels) {
            const DefaultFloatingPoint fp;
            done = blend_any_mask<L, F, Kernel, true, kTails>(run, channels);
            return;
          }
        }
        done = blend_any_mask<L, F, Kernel, false, kTails>(run, channels);
      }
    });
  });
  return done;
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
