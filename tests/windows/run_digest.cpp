// Prints a digest of what every path of the pixel code, and the DLL's entry points, write for a
// fixed set of calls: seeded random runs of every layout, every (top, base, mask) of a grey
// blend and every (top alpha, base alpha) pair of a merge. Built for 32-bit and for 64-bit
// Windows, the two programs must print the same lines: the DLLs give the same bytes for every
// input, whatever the processor's word size made of the code. Built natively (over the shared
// library) and for aarch64 (over the shared library, and over the Windows on ARM DLL through the
// PE loader of tests/arm64), the ARM builds must print the x86 build's lines.
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "api.h"
#include "implementations.h"
#include "pixel_shapes.h"
#include "random_data.h"

namespace lightblend::test {
namespace {

// FNV-1a over every byte a call could have written, in order.
class Digest {
 public:
  void add(const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t byte : bytes) {
      state_ = (state_ ^ byte) * 0x100000001B3u;
    }
  }
  std::uint64_t value() const { return state_; }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325u;
};

struct Layout {
  std::int32_t channels, pixel_stride, count;
};

Layout random_layout(Random& random) {
  const std::int32_t channels = random.below(2) == 0 ? 1 : 3;
  const std::int32_t pixel_stride = channels + static_cast<std::int32_t>(random.below(3));
  // Mostly short runs, which end inside a vector's width, and now and then a long one.
  const std::int32_t count = random.below(8) == 0 ? static_cast<std::int32_t>(random.below(5000))
                                                  : static_cast<std::int32_t>(random.below(80));
  return {channels, pixel_stride, count};
}

// 0 (one byte for the run), packed, interleaved with the pixels, or sparse.
std::int32_t random_plane_stride(Random& random, std::int32_t pixel_stride) {
  const std::int32_t strides[] = {0, 1, pixel_stride, 5};
  return strides[random.below(4)];
}

std::uint64_t random_blends(const Implementation& path) {
  Random random(1);
  Digest digest;
  for (int call = 0; call < 4000; ++call) {
    const Layout layout = random_layout(random);
    const std::int32_t mask_stride = random_plane_stride(random, layout.pixel_stride);
    const std::size_t run_size = static_cast<std::size_t>(layout.count) * layout.pixel_stride;
    std::vector<std::uint8_t> base = random.bytes(run_size);
    const std::vector<std::uint8_t> top = random.bytes(run_size);
    const std::vector<std::uint8_t> mask = random.coverages(plane_span(layout.count, mask_stride));
    const std::int32_t mode =
        static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(first_non_mode())));
    path.blend(base.data(), top.data(), mask.data(), layout.pixel_stride, mask_stride,
               layout.channels, layout.count, mode);
    digest.add(base);
  }
  return digest.value();
}

std::uint64_t random_merges(const Implementation& path) {
  Random random(2);
  Digest digest;
  for (int call = 0; call < 4000; ++call) {
    const Layout layout = random_layout(random);
    const std::int32_t top_alpha_stride = random_plane_stride(random, layout.pixel_stride);
    const std::int32_t base_alpha_stride = random_plane_stride(random, layout.pixel_stride);
    const std::size_t run_size = static_cast<std::size_t>(layout.count) * layout.pixel_stride;
    const std::vector<std::uint8_t> top = random.bytes(run_size);
    const std::vector<std::uint8_t> base = random.bytes(run_size);
    const std::vector<std::uint8_t> top_alpha =
        random.coverages(plane_span(layout.count, top_alpha_stride));
    const std::vector<std::uint8_t> base_alpha =
        random.coverages(plane_span(layout.count, base_alpha_stride));
    std::vector<std::uint8_t> out = random.bytes(static_cast<std::size_t>(layout.count) *
                                                 static_cast<std::size_t>(layout.channels + 1));
    const std::int32_t mode =
        static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(first_non_mode())));
    path.merge(out.data(), top.data(), base.data(), top_alpha.data(), base_alpha.data(),
               layout.pixel_stride, top_alpha_stride, base_alpha_stride, layout.channels,
               layout.count, mode);
    digest.add(out);
  }
  return digest.value();
}

// Every (top, base) pair as one grey run, under each mask byte in turn.
std::uint64_t every_grey_blend(const Implementation& path) {
  std::vector<std::uint8_t> top(65536);
  std::vector<std::uint8_t> base(65536);
  for (std::size_t i = 0; i < top.size(); ++i) {
    top[i] = static_cast<std::uint8_t>(i >> 8);
    base[i] = static_cast<std::uint8_t>(i);
  }
  Digest digest;
  for (const std::int32_t mode : catalogue_modes()) {
    for (int mask = 0; mask < 256; ++mask) {
      std::vector<std::uint8_t> out = base;
      const auto mask_byte = static_cast<std::uint8_t>(mask);
      path.blend(out.data(), top.data(), &mask_byte, 1, 0, 1, 65536, mode);
      digest.add(out);
    }
  }
  return digest.value();
}

// Every (top alpha, base alpha) pair, each with a run of random colour pixels.
std::uint64_t every_alpha_pair(const Implementation& path) {
  Random random(3);
  constexpr std::int32_t kPixels = 16;
  const std::vector<std::uint8_t> top = random.bytes(kPixels * 3);
  const std::vector<std::uint8_t> base = random.bytes(kPixels * 3);
  Digest digest;
  std::vector<std::uint8_t> out(kPixels * 4);
  for (const std::int32_t mode : catalogue_modes()) {
    for (int pair = 0; pair < 65536; ++pair) {
      const auto top_alpha = static_cast<std::uint8_t>(pair >> 8);
      const auto base_alpha = static_cast<std::uint8_t>(pair);
      path.merge(out.data(), top.data(), base.data(), &top_alpha, &base_alpha, 3, 0, 0, 3, kPixels,
                 mode);
      digest.add(out);
    }
  }
  return digest.value();
}

}  // namespace
}  // namespace lightblend::test

int main() {
  using namespace lightblend::test;
  for (const Implementation& path : implementations_under_test()) {
    std::printf(
        "%s: random blends %016llx, random merges %016llx, every grey blend %016llx, "
        "every alpha pair %016llx\n",
        path.name.c_str(), static_cast<unsigned long long>(random_blends(path)),
        static_cast<unsigned long long>(random_merges(path)),
        static_cast<unsigned long long>(every_grey_blend(path)),
        static_cast<unsigned long long>(every_alpha_pair(path)));
  }
  return 0;
}
