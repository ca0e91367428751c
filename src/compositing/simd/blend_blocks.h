// The blend run loop of the vector paths. A run is computed in whole blocks of pixels, its last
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

#if !defined(LIGHTBLEND_ISA)
#error "include from a vector path's translation unit, which names its instruction set"
#endif

namespace lightblend::LIGHTBLEND_ISA {
namespace {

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

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
