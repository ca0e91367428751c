// Buffers that overlap give exactly the bytes of the defined order of reads and writes, in the
// layouts hosts use and in overlaps no host should make (overlapping_layouts.h).
#include <gtest/gtest.h>

#include "call_shapes.h"
#include "memory_image.h"
#include "overlapping_layouts.h"

namespace lightblend::test {
namespace {

constexpr std::int32_t kMaxCount = 67;

// Every count up to kMaxCount, in every mode, starting at several alignments.
template <class Layout>
void expect_reference_bytes(const Layout& layout) {
  for (std::int32_t count = 1; count <= kMaxCount; ++count) {
    for (std::int32_t mode = 0; mode < 3; ++mode) {
      const auto call = layout.call(count, mode);
      const Allocation misaligned{Allocation::heap, static_cast<std::size_t>(count % 16)};
      for (const Path& path : paths_under_test()) {
        MemoryImage image = image_of(call, layout.placements, 7u * count + mode, misaligned);
        ASSERT_EQ(run_against_reference(call, path, image), "")
            << layout.name << ": " << call << " on the " << path.name;
      }
    }
  }
}

TEST(Aliasing, BlendLayoutsGiveTheReferenceBytes) {
  for (const BlendLayout& layout : kBlendLayouts) {
    expect_reference_bytes(layout);
  }
}

TEST(Aliasing, MergeLayoutsGiveTheReferenceBytes) {
  for (const MergeLayout& layout : kMergeLayouts) {
    expect_reference_bytes(layout);
  }
}

}  // namespace
}  // namespace lightblend::test
