// Calls whose buffers overlap: first those hosts use (top as base, in-place merge, a plane
// interleaved in a run), then overlaps no host should make, which must still give the bytes of
// the defined order of reads and writes; then whole families of them, generated: a plane inside a
// run at every offset near it and every stride, runs shifted against each other, in-place merges
// with every placement of the base alpha. Offsets are bytes within a shared buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "call_shapes.h"
#include "memory_image.h"
#include "pixel_shapes.h"

namespace lightblend::test {

// A blend whose buffers lie at fixed offsets; the count and mode are the test's.
struct BlendOverlap {
  std::string name;
  std::int32_t channels, pixel_stride, mask_stride;
  std::array<Placement, BlendCall::region_count> placements;

  BlendCall call(std::int32_t count, std::int32_t mode) const {
    return {pixel_stride, mask_stride, channels, count, mode};
  }
};

// Each row: channels, pixel stride, mask stride, then base, top and mask as {buffer, offset}.
// clang-format off
inline const BlendOverlap kBlendOverlaps[] = {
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
struct MergeOverlap {
  std::string name;
  std::int32_t channels, pixel_stride, top_alpha_stride, base_alpha_stride;
  std::array<Placement, MergeCall::region_count> placements;

  MergeCall call(std::int32_t count, std::int32_t mode) const {
    return {pixel_stride, top_alpha_stride, base_alpha_stride, channels, count, mode};
  }
};

// Each row: channels, pixel stride, top and base alpha strides, then out, top, base, top alpha
// and base alpha as {buffer, offset}.
// clang-format off
inline const MergeOverlap kMergeOverlaps[] = {
    {"in place, colour, base alpha in each fourth byte",
        3, 4, 1, 4, {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 3}}}},
    {"in place, grey, base alpha in each second byte",
        1, 2, 1, 2, {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 1}}}},
    {"in place, both runs carrying their alpha",
        3, 4, 4, 4, {{{0, 0}, {1, 0}, {0, 0}, {1, 3}, {0, 3}}}},
    {"in place, both grey runs carrying their alpha",
        1, 2, 2, 2, {{{0, 0}, {1, 0}, {0, 0}, {1, 1}, {0, 1}}}},
    {"both grey runs carrying their alpha, out apart",
        1, 2, 2, 2, {{{2, 0}, {1, 0}, {0, 0}, {1, 1}, {0, 1}}}},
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

// Offsets near the start of a run of `stride`-byte pixels: before it, in its first two pixels
// and just past them.
inline std::vector<std::ptrdiff_t> offsets_near(std::int32_t stride) {
  std::vector<std::ptrdiff_t> offsets;
  for (std::ptrdiff_t offset = -2; offset <= 2 * stride + 1; ++offset) {
    offsets.push_back(offset);
  }
  return offsets;
}

// Plane strides that walk with the pixels, across them, not at all and backwards.
inline std::vector<std::int32_t> plane_strides_for(std::int32_t stride) {
  std::vector<std::int32_t> strides = {0, 1, -1, stride, -stride};
  if (stride != 3) {
    strides.push_back(3);
  }
  return strides;
}

inline std::string describe(const char* what, std::ptrdiff_t offset, std::int32_t stride) {
  return std::string(what) + " at " + std::to_string(offset) + ", stride " + std::to_string(stride);
}

// The mask at every offset near the base run or the top run, at every plane stride; and the top
// run shifted against the base by every offset near it.
inline std::vector<BlendOverlap> blend_overlap_families() {
  std::vector<BlendOverlap> overlaps;
  for (const PixelShape p : kPixelShapes) {
    const std::string shape = std::to_string(p.channels) + "-channel pixels of " +
                              std::to_string(p.pixel_stride) + " bytes, ";
    for (const std::ptrdiff_t offset : offsets_near(p.pixel_stride)) {
      for (const std::int32_t mask_stride : plane_strides_for(p.pixel_stride)) {
        overlaps.push_back({shape + describe("mask in the base", offset, mask_stride),
                            p.channels,
                            p.pixel_stride,
                            mask_stride,
                            {{{0, 0}, {1, 0}, {0, offset}}}});
        overlaps.push_back({shape + describe("mask in the top", offset, mask_stride),
                            p.channels,
                            p.pixel_stride,
                            mask_stride,
                            {{{0, 0}, {1, 0}, {1, offset}}}});
      }
      if (offset != 0) {
        overlaps.push_back({shape + describe("top shifted against the base", offset, 1),
                            p.channels,
                            p.pixel_stride,
                            1,
                            {{{0, 0}, {0, offset}, {2, 0}}}});
      }
    }
  }
  return overlaps;
}

// In place (out is the base, pixels of channels + 1 bytes) with the base alpha, and then the top
// alpha, at every offset near the base and every plane stride, the top apart or the base itself;
// and the output shifted against the base by every offset near it.
inline std::vector<MergeOverlap> merge_overlap_families() {
  std::vector<MergeOverlap> overlaps;
  for (const std::int32_t channels : {1, 3}) {
    const std::int32_t packed = channels + 1;
    const std::string shape = std::to_string(channels) + "-channel pixels, ";
    for (const std::ptrdiff_t offset : offsets_near(packed)) {
      for (const std::int32_t stride : plane_strides_for(packed)) {
        overlaps.push_back({shape + describe("in place, base alpha", offset, stride),
                            channels,
                            packed,
                            1,
                            stride,
                            {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, offset}}}});
        overlaps.push_back({shape + describe("in place, top is base, base alpha", offset, stride),
                            channels,
                            packed,
                            1,
                            stride,
                            {{{0, 0}, {0, 0}, {0, 0}, {2, 0}, {0, offset}}}});
        overlaps.push_back({shape + describe("in place, top alpha", offset, stride),
                            channels,
                            packed,
                            stride,
                            packed,
                            {{{0, 0}, {1, 0}, {0, 0}, {0, offset}, {0, channels}}}});
      }
      if (offset != 0) {
        overlaps.push_back({shape + describe("out shifted against the base", offset, packed),
                            channels,
                            packed,
                            1,
                            packed,
                            {{{0, offset}, {1, 0}, {0, 0}, {2, 0}, {0, channels}}}});
        overlaps.push_back({shape + describe("out shifted against the top", offset, packed),
                            channels,
                            packed,
                            1,
                            1,
                            {{{0, offset}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}}});
      }
    }
  }
  return overlaps;
}

}  // namespace lightblend::test
