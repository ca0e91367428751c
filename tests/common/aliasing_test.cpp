// Buffers that overlap give exactly the bytes of the defined order of reads and writes: first
// the layouts a host uses (top as base, in-place merge, a plane interleaved in a run), then
// overlaps no host should make, which still must give those bytes and never crash.
#include <gtest/gtest.h>

#include "call_shapes.h"
#include "memory_image.h"

namespace lightblend::test {
namespace {

constexpr std::int32_t kMaxCount = 67;

// Every count up to kMaxCount, in every mode, starting at several alignments.
template <class Layout, class MakeCall>
void expect_reference_bytes(const Layout& layout, MakeCall make_call) {
  for (std::int32_t count = 1; count <= kMaxCount; ++count) {
    for (std::int32_t mode = 0; mode < 3; ++mode) {
      const auto call = make_call(layout, count, mode);
      const Allocation misaligned{Allocation::heap, static_cast<std::size_t>(count % 16)};
      for (const Path& path : paths_under_test()) {
        MemoryImage image = image_of(call, layout.placements, 7u * count + mode, misaligned);
        ASSERT_EQ(run_against_reference(call, path, image), "")
            << layout.name << ": " << call << " on the " << path.name;
      }
    }
  }
}

// Placements of base, top and mask; offsets in bytes within a shared buffer.
struct BlendLayout {
  const char* name;
  std::int32_t channels, pixel_stride, mask_stride;
  std::array<Placement, BlendCall::region_count> placements;
};

const BlendLayout kBlendLayouts[] = {
    {"top is base, grey", 1, 1, 1, {{{0, 0}, {0, 0}, {1, 0}}}},
    {"top is base, colour", 3, 3, 1, {{{0, 0}, {0, 0}, {1, 0}}}},
    {"top is base, colour with a spare byte", 3, 4, 0, {{{0, 0}, {0, 0}, {1, 0}}}},
    {"mask in each base pixel's fourth byte", 3, 4, 4, {{{0, 0}, {1, 0}, {0, 3}}}},
    {"mask in each grey base pixel's second byte", 1, 2, 2, {{{0, 0}, {1, 0}, {0, 1}}}},
    {"mask in each top pixel's fourth byte", 3, 4, 4, {{{0, 0}, {1, 0}, {1, 3}}}},
    {"top is base, mask in its fourth byte", 3, 4, 4, {{{0, 0}, {0, 0}, {0, 3}}}},
    // Outside what a host should do.
    {"mask is base channel 1, which the pixel's own mix changes",
     3,
     3,
     3,
     {{{0, 0}, {1, 0}, {0, 1}}}},
    {"mask is the grey base itself", 1, 1, 1, {{{0, 0}, {1, 0}, {0, 0}}}},
    {"mask runs five bytes ahead of the grey base", 1, 1, 1, {{{0, 0}, {1, 0}, {0, 5}}}},
    {"mask runs three bytes behind the grey base", 1, 1, 1, {{{0, 3}, {1, 0}, {0, 0}}}},
    {"top one pixel ahead of base", 3, 4, 1, {{{0, 0}, {0, 4}, {1, 0}}}},
    {"top one pixel behind base", 3, 4, 1, {{{0, 4}, {0, 0}, {1, 0}}}},
    {"top one byte into base's colour pixels", 3, 3, 1, {{{0, 0}, {0, 1}, {1, 0}}}},
    {"colour pixels one byte apart overlap each other", 3, 1, 1, {{{0, 0}, {1, 0}, {2, 0}}}},
};

TEST(Aliasing, BlendLayoutsGiveTheReferenceBytes) {
  for (const BlendLayout& layout : kBlendLayouts) {
    expect_reference_bytes(layout, [](const BlendLayout& l, std::int32_t count, std::int32_t mode) {
      return BlendCall{l.pixel_stride, l.mask_stride, l.channels, count, mode};
    });
  }
}

// Placements of out, top, base, top alpha and base alpha.
struct MergeLayout {
  const char* name;
  std::int32_t channels, pixel_stride, top_alpha_stride, base_alpha_stride;
  std::array<Placement, MergeCall::region_count> placements;
};

const MergeLayout kMergeLayouts[] = {
    {"in place, colour, base alpha in each fourth byte",
     3,
     4,
     1,
     4,
     {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 3}}}},
    {"in place, grey, base alpha in each second byte",
     1,
     2,
     1,
     2,
     {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 1}}}},
    {"in place, both runs carrying their alpha",
     3,
     4,
     4,
     4,
     {{{0, 0}, {1, 0}, {0, 0}, {1, 3}, {0, 3}}}},
    {"top is base, one alpha plane for both",
     3,
     3,
     1,
     1,
     {{{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}}}},
    // Outside what a host should do.
    {"out is the top run, top alpha in its fourth byte",
     3,
     4,
     4,
     1,
     {{{0, 0}, {0, 0}, {1, 0}, {0, 3}, {2, 0}}}},
    {"out is a packed colour base, so it overtakes the base",
     3,
     3,
     1,
     1,
     {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {3, 0}}}},
    {"out is a packed grey base, so it overtakes the base",
     1,
     1,
     1,
     1,
     {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 1}}}},
    {"out one pixel ahead of the base", 3, 4, 1, 4, {{{0, 4}, {1, 0}, {0, 0}, {2, 0}, {0, 3}}}},
    {"out one pixel behind the base", 3, 4, 1, 4, {{{0, 0}, {1, 0}, {0, 4}, {2, 0}, {0, 7}}}},
    {"both alpha planes inside the output", 1, 1, 2, 2, {{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 0}}}},
};

TEST(Aliasing, MergeLayoutsGiveTheReferenceBytes) {
  for (const MergeLayout& layout : kMergeLayouts) {
    expect_reference_bytes(layout, [](const MergeLayout& l, std::int32_t count, std::int32_t mode) {
      return MergeCall{
          l.pixel_stride, l.top_alpha_stride, l.base_alpha_stride, l.channels, count, mode};
    });
  }
}

}  // namespace
}  // namespace lightblend::test
