// The table of paths: its order, the choice of the fastest, and that each vector path takes the
// layouts hosts use rather than quietly handing them to the reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "api.h"
#include "compositing/modes.h"
#include "compositing/paths.h"
#include "random_data.h"

namespace lightblend::test {
namespace {

TEST(PathTable, TheReferenceFirstThenEachInstructionSetInOrder) {
  const auto all = paths();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0]->isa, Isa::scalar);
  EXPECT_TRUE(all[0]->supported());
  std::set<std::string> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all[i]->isa), i) << all[i]->name;
    EXPECT_TRUE(names.insert(all[i]->name).second) << all[i]->name << " twice";
  }
}

// LIGHTBLEND_EXPECTED_FASTEST_PATH names the path a test run on an emulated processor must choose.
TEST(PathTable, TheFastestIsTheLastSupported) {
  const Path* last_supported = nullptr;
  for (const Path* path : paths()) {
    if (path->supported()) {
      last_supported = path;
    }
  }
  EXPECT_EQ(&fastest_path(), last_supported);
  if (const char* expected = std::getenv("LIGHTBLEND_EXPECTED_FASTEST_PATH")) {
    EXPECT_STREQ(fastest_path().name, expected);
  }
}

// Grey pixels packed, colour pixels packed or with a spare fourth byte, in disjoint buffers.
struct FastShape {
  std::int32_t channels, pixel_stride;
};
constexpr FastShape kFastShapes[] = {{1, 1}, {3, 3}, {3, 4}};

// The modes whose kernels have forms for registers of lanes; the others land on the reference
// path alone.
std::vector<std::int32_t> modes_with_lane_forms() {
  std::vector<std::int32_t> modes;
  for (const std::int32_t mode : catalogue_modes()) {
    visit_kernel(mode, [&](auto kernel) {
      if constexpr (HasLaneForms<decltype(kernel)>) {
        modes.push_back(mode);
      }
    });
  }
  return modes;
}

TEST(PathTable, VectorPathsTakeTheLayoutsHostsUse) {
  constexpr std::int32_t kCount = 300;
  std::mt19937 random(23);
  for (const Path* path : paths()) {
    if (path->isa == Isa::scalar || !path->supported()) {
      continue;
    }
    for (const FastShape shape : kFastShapes) {
      const std::size_t bytes = std::size_t{kCount} * shape.pixel_stride;
      const Bytes top = random_bytes(random, bytes);
      const Bytes planes = random_bytes(random, 2 * kCount);
      for (const std::int32_t mode : modes_with_lane_forms()) {
        SCOPED_TRACE(::testing::Message()
                     << path->name << " path, " << shape.channels << " channels, stride "
                     << shape.pixel_stride << ", mode " << mode);
        Bytes base = random_bytes(random, bytes);
        Bytes out(std::size_t{kCount} * (shape.channels + 1));
        EXPECT_GT(
            path->blend({base.data(), top.data(), planes.data(), shape.pixel_stride, 1, kCount},
                        shape.channels, mode),
            0);
        EXPECT_TRUE(path->merge({out.data(), top.data(), base.data(), planes.data(),
                                 planes.data() + kCount, shape.pixel_stride, 1, 1, kCount},
                                shape.channels, mode));
      }
    }
  }
}

}  // namespace
}  // namespace lightblend::test
