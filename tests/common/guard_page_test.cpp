// Reads stay inside the buffers a call is given, also where a host's buffer ends at the end of
// mapped memory: every buffer is placed against an inaccessible page, once ending at its last
// accessible byte and once starting at its first, and any byte beyond ends the program. The
// counts cover every tail length of a vector loop up to 64 bytes wide.
#include <gtest/gtest.h>

#include <sstream>

#include "api.h"
#include "call_shapes.h"
#include "fault_note.h"
#include "memory_image.h"

namespace lightblend::test {
namespace {

constexpr std::int32_t kMaxCount = 67;

// Grey and colour pixels, packed and with spare bytes; byte planes packed, shared (stride 0),
// interleaved with a run's stride, and walking downwards.
struct Geometry {
  std::int32_t channels, pixel_stride, plane_stride, other_plane_stride;
};
constexpr Geometry kGeometries[] = {
    {1, 1, 1, 1}, {1, 2, 0, 2}, {1, 4, 4, -1}, {3, 3, 1, 0}, {3, 4, 4, 1}, {3, 4, -3, 4},
};

constexpr Allocation::Kind kEdges[] = {Allocation::ending_at_guard, Allocation::starting_at_guard};

template <class Call>
void expect_reads_stay_inside_at_every_edge(const Call& call) {
  for (const Allocation::Kind edge : kEdges) {
    for (const Implementation& path : implementations_under_test()) {
      std::ostringstream what;
      what << call << " on the " << path.name << ", buffers "
           << (edge == Allocation::ending_at_guard ? "ending" : "starting") << " at a guard page";
      const FaultNote note(what.str());
      MemoryImage image = image_of(call, separate_buffers(Call::region_count),
                                   static_cast<std::uint64_t>(call.count), {edge});
      ASSERT_EQ(run_against_model(call, path, image), "") << what.str();
    }
  }
}

TEST(GuardPages, BlendReadsNothingOutsideItsBuffers) {
  for (const Geometry& g : kGeometries) {
    for (std::int32_t count = 1; count <= kMaxCount; ++count) {
      for (const std::int32_t mode : catalogue_modes()) {
        expect_reads_stay_inside_at_every_edge(
            BlendCall{g.pixel_stride, g.plane_stride, g.channels, count, mode});
      }
    }
  }
}

TEST(GuardPages, MergeReadsNothingOutsideItsBuffers) {
  for (const Geometry& g : kGeometries) {
    for (std::int32_t count = 1; count <= kMaxCount; ++count) {
      for (const std::int32_t mode : catalogue_modes()) {
        expect_reads_stay_inside_at_every_edge(MergeCall{
            g.pixel_stride, g.plane_stride, g.other_plane_stride, g.channels, count, mode});
      }
    }
  }
}

}  // namespace
}  // namespace lightblend::test
