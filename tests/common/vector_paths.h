// What the tests of the vector paths share: a fixture per vector path, the plane strides and run
// lengths that random runs cover, and random planes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api.h"
#include "compositing/blend.h"
#include "compositing/merge.h"
#include "compositing/paths.h"
#include "implementations.h"
#include "pixel_shapes.h"
#include "random_data.h"

namespace lightblend::test {

// Each vector path of the build, skipped where this processor lacks it. blend_with and merge_with
// run it as an entry point would, through blend_on and merge_on.
class VectorPath : public ::testing::TestWithParam<const Path*> {
 protected:
  void SetUp() override {
    if (!path().supported()) {
      GTEST_SKIP() << "not supported on this machine";
    }
  }
  const Path& path() const { return *GetParam(); }
  void blend_with(const BlendRun& run, int channels, int mode) const {
    blend_on(path(), run, channels, mode);
  }
  void merge_with(const MergeRun& run, int channels, int mode) const {
    merge_on(path(), run, channels, mode);
  }
};

inline constexpr int kPlaneStrides[] = {1, 0, 3, -1};

inline std::vector<int> run_lengths() {
  std::vector<int> lengths;
  for (int n = 0; n <= 67; ++n) {
    lengths.push_back(n);
  }
  for (const int n : {255, 1000, 4097}) {
    lengths.push_back(n);
  }
  return lengths;
}

// A plane of `count` bytes at `stride`: a buffer of exactly those bytes, and where the first
// of them lies in it (the last for a negative stride).
struct Plane {
  Bytes bytes;
  int first;
  const std::uint8_t* start() const { return bytes.data() + first; }
};

inline Plane random_plane(Random& random, int count, int stride, bool typical) {
  const int span = static_cast<int>(plane_span(count, stride));
  Plane plane{Bytes(span), stride < 0 ? span - 1 : 0};
  for (auto& b : plane.bytes) {
    b = random.plane_byte(typical);
  }
  return plane;
}

}  // namespace lightblend::test
