// Plane strides so wide that a plane spans more than 4 GiB: an address formed from a 32-bit
// product of pixel and stride would wrap. A sparse mapping holds such a plane cheaply, only the
// pages of its bytes being touched.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "compositing/blend.h"
#include "compositing/merge.h"
#include "compositing/paths.h"
#include "random_data.h"

namespace lightblend::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kCount = 64;
constexpr std::int32_t kWideStride = (1 << 26) + 1;
constexpr std::size_t kSpan = std::size_t{kCount - 1} * kWideStride + 1;

// A reserved range of kSpan bytes, unmapped when the test ends.
class WidePlane {
 public:
  WidePlane() {
    void* p = mmap(nullptr, kSpan, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    bytes_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
  }
  ~WidePlane() {
    if (bytes_ != nullptr) {
      munmap(bytes_, kSpan);
    }
  }
  WidePlane(const WidePlane&) = delete;
  WidePlane& operator=(const WidePlane&) = delete;

  std::uint8_t* bytes() const { return bytes_; }

 private:
  std::uint8_t* bytes_;
};

TEST(WideStrides, PlanesSpanningMoreThan4GiBGiveTheReferenceBytes) {
  if constexpr (sizeof(void*) < 8) {
    GTEST_SKIP() << "64-bit addresses only";
  }
  const WidePlane wide;
  if (wide.bytes() == nullptr) {
    GTEST_SKIP() << "no address space for a sparse mapping";
  }
  Random random(26);
  // The plane's first byte at its lowest address for the positive stride, at its highest for the
  // negative one.
  for (const std::int32_t stride : {kWideStride, -kWideStride}) {
    const std::uint8_t* first = stride > 0 ? wide.bytes() : wide.bytes() + kSpan - 1;
    for (std::int32_t i = 0; i < kCount; ++i) {
      wide.bytes()[static_cast<std::size_t>(first - wide.bytes()) +
                   static_cast<std::ptrdiff_t>(i) * stride] = static_cast<std::uint8_t>(random());
    }
    for (const std::int32_t channels : {1, 3}) {
      const std::size_t bytes = std::size_t{kCount} * channels;
      const Bytes top = random.bytes(bytes);
      const Bytes base = random.bytes(bytes);
      const Bytes base_alpha = random.bytes(kCount);
      for (const Path* path : paths()) {
        if (!path->supported()) {
          continue;
        }
        for (std::int32_t mode = 0; mode < mode_count; ++mode) {
          SCOPED_TRACE(::testing::Message() << path->name << " path, stride " << stride << ", "
                                            << channels << " channels, mode " << mode);
          Bytes blended = base, expected = base;
          blend_on(*path, {blended.data(), top.data(), first, channels, stride, kCount}, channels,
                   mode);
          blend_reference({expected.data(), top.data(), first, channels, stride, kCount}, channels,
                          mode);
          EXPECT_EQ(blended, expected);

          Bytes merged(std::size_t{kCount} * (channels + 1));
          Bytes merged_expected(merged.size());
          const auto merge_run = [&](Bytes& out) {
            return MergeRun{out.data(), top.data(), base.data(), first, base_alpha.data(),
                            channels,   stride,     1,           kCount};
          };
          merge_on(*path, merge_run(merged), channels, mode);
          merge_reference(merge_run(merged_expected), channels, mode);
          EXPECT_EQ(merged, merged_expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lightblend::test
