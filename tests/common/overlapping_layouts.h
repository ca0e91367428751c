// Layouts in which the buffers of a call overlap: first those hosts use (top as base, in-place
// merge, a plane interleaved in a run), then overlaps no host should make, which must still give
// the bytes of the defined order of reads and writes. Offsets are bytes within a shared buffer.
#pragma once

#include <array>
#include <cstdint>

#include "call_shapes.h"
#include "memory_image.h"

namespace lightblend::test {

// A blend whose buffers lie at fixed offsets; the count and mode are the test's.
struct BlendLayout {
  const char* name;
  std::int32_t channels, pixel_stride, mask_stride;
  std::array<Placement, BlendCall::region_count> placements;

  BlendCall call(std::int32_t count, std::int32_t mode) const {
    return {pixel_stride, mask_stride, channels, count, mode};
  }
};

// Each row: channels, pixel stride, mask stride, then base, top and mask as {buffer, offset}.
// clang-format off
inline const BlendLayout kBlendLayouts[] = {
    {"top is base, grey", 1, 1, 1, {{{0, 0}, {0, 0}, {1, 0}}}},
    {"top is base, colour", 3, 3, 1, {{{0, 0}, {0, 0}, {1, 0}}}},
    {"top is base, colour with a spare byte", 3, 4, 0, {{{0, 0}, {0, 0}, {1, 0}}}},
    {"mask in each base pixel's fourth byte", 3, 4, 4, {{{0, 0}, {1, 0}, {0, 3}}}},
    {"mask in each grey base pixel's second byte", 1, 2, 2, {{{0, 0}, {1, 0}, {0, 1}}}},
    {"mask in each grey top pixel's second byte", 1, 2, 2, {{{0, 0}, {1, 0}, {1, 1}}}},
    {"mask in each top pixel's fourth byte", 3, 4, 4, {{{0, 0}, {1, 0}, {1, 3}}}},
    {"top is base, mask in its fourth byte", 3, 4, 4, {{{0, 0}, {0, 0}, {0, 3}}}},
    // Outside what a host should do.
    {"mask is base channel 1, which the pixel's own mix changes",
        3, 3, 3, {{{0, 0}, {1, 0}, {0, 1}}}},
    {"mask is base channel 1 of four-byte pixels", 3, 4, 4, {{{0, 0}, {1, 0}, {0, 1}}}},
    {"top two bytes into the base, mask one base byte for all",
        3, 4, 0, {{{0, 0}, {0, 2}, {2, 0}}}},
    {"mask is the grey base itself", 1, 1, 1, {{{0, 0}, {1, 0}, {0, 0}}}},
    {"mask runs five bytes ahead of the grey base", 1, 1, 1, {{{0, 0}, {1, 0}, {0, 5}}}},
    {"mask runs three bytes behind the grey base", 1, 1, 1, {{{0, 3}, {1, 0}, {0, 0}}}},
    {"top one pixel ahead of base", 3, 4, 1, {{{0, 0}, {0, 4}, {1, 0}}}},
    {"top one pixel behind base", 3, 4, 1, {{{0, 4}, {0, 0}, {1, 0}}}},
    {"top one byte into base's colour pixels", 3, 3, 1, {{{0, 0}, {0, 1}, {1, 0}}}},
    {"colour pixels one byte apart overlap each other", 3, 1, 1, {{{0, 0}, {1, 0}, {2, 0}}}},
};
// clang-format on

// A merge whose buffers lie at fixed offsets; the count and mode are the test's.
struct MergeLayout {
  const char* name;
  std::int32_t channels, pixel_stride, top_alpha_stride, base_alpha_stride;
  std::array<Placement, MergeCall::region_count> placements;

  MergeCall call(std::int32_t count, std::int32_t mode) const {
    return {pixel_stride, top_alpha_stride, base_alpha_stride, channels, count, mode};
  }
};

// Each row: channels, pixel stride, top and base alpha strides, then out, top, base, top alpha
// and base alpha as {buffer, offset}.
// clang-format off
inline const MergeLayout kMergeLayouts[] = {
    {"in place, colour, base alpha in each fourth byte",
        3, 4, 1, 4, {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 3}}}},
    {"in place, grey, base alpha in each second byte",
        1, 2, 1, 2, {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 1}}}},
    {"in place, both runs carrying their alpha",
        3, 4, 4, 4, {{{0, 0}, {1, 0}, {0, 0}, {1, 3}, {0, 3}}}},
    {"in place, the top is the base too",
        3, 4, 1, 4, {{{0, 0}, {0, 0}, {0, 0}, {2, 0}, {0, 3}}}},
    {"top is base, one alpha plane for both",
        3, 3, 1, 1, {{{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}}}},
    // Outside what a host should do.
    {"out is the top run, top alpha in its fourth byte",
        3, 4, 4, 1, {{{0, 0}, {0, 0}, {1, 0}, {0, 3}, {2, 0}}}},
    {"out is a packed colour base, so it overtakes the base",
        3, 3, 1, 1, {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {3, 0}}}},
    {"out is a packed grey base, so it overtakes the base",
        1, 1, 1, 1, {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 1}}}},
    {"in place, the top one pixel behind, so it reads what was written",
        3, 4, 1, 4, {{{0, 4}, {0, 0}, {0, 4}, {2, 0}, {0, 7}}}},
    {"in place, one base alpha byte for all, pixel 1's, which is overwritten",
        3, 4, 1, 0, {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 7}}}},
    {"out one pixel ahead of the base",
        3, 4, 1, 4, {{{0, 4}, {1, 0}, {0, 0}, {2, 0}, {0, 3}}}},
    {"out one pixel behind the base",
        3, 4, 1, 4, {{{0, 0}, {1, 0}, {0, 4}, {2, 0}, {0, 7}}}},
    {"both alpha planes inside the output",
        1, 1, 2, 2, {{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 0}}}},
};
// clang-format on

}  // namespace lightblend::test
