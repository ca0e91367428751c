// Buffers that overlap give exactly the bytes of the defined order of reads and writes, as the
// model has them, in the layouts hosts use and in overlaps no host should make
// (overlapping_layouts.h): every implementation, the product's reference included.
#include <gtest/gtest.h>

#include <vector>

#include "api.h"
#include "call_shapes.h"
#include "memory_image.h"
#include "overlapping_layouts.h"

namespace lightblend::test {
namespace {

constexpr std::int32_t kMaxCount = 67;

// Every count up to kMaxCount for the named overlaps; for the generated families, the counts at
// and around the block sizes of the vector paths.
std::vector<std::int32_t> every_count() {
  std::vector<std::int32_t> counts;
  for (std::int32_t count = 1; count <= kMaxCount; ++count) {
    counts.push_back(count);
  }
  return counts;
}
const std::vector<std::int32_t> kCountsAroundBlocks = {1,  2,  3,  4,  5,  7,  8,  9,  15, 16,
                                                       17, 31, 32, 33, 47, 63, 64, 65, 67};

// Every count, in every mode, starting at several alignments.
template <class Overlap>
void expect_model_bytes(const Overlap& overlap, const std::vector<std::int32_t>& counts) {
  for (const std::int32_t count : counts) {
    for (const std::int32_t mode : catalogue_modes()) {
      const auto call = overlap.call(count, mode);
      const Allocation misaligned{Allocation::heap, static_cast<std::size_t>(count % 16)};
      for (const Implementation& implementation : implementations_under_test()) {
        MemoryImage image = image_of(call, overlap.placements, 7u * count + mode, misaligned);
        ASSERT_EQ(run_against_model(call, implementation, image), "")
            << overlap.name << ": " << call << " on the " << implementation.name;
      }
    }
  }
}

TEST(Aliasing, BlendOverlapsGiveTheDefinedBytes) {
  for (const BlendOverlap& overlap : kBlendOverlaps) {
    expect_model_bytes(overlap, every_count());
  }
  for (const BlendOverlap& overlap : blend_overlap_families()) {
    expect_model_bytes(overlap, kCountsAroundBlocks);
  }
}

TEST(Aliasing, MergeOverlapsGiveTheDefinedBytes) {
  for (const MergeOverlap& overlap : kMergeOverlaps) {
    expect_model_bytes(overlap, every_count());
  }
  for (const MergeOverlap& overlap : merge_overlap_families()) {
    expect_model_bytes(overlap, kCountsAroundBlocks);
  }
}

}  // namespace
}  // namespace lightblend::test
