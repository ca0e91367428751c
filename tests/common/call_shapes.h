// The buffers of one blend or merge call and the bytes of each that the call addresses: what the
// memory tests place at page edges, overlap on purpose and compare against the reference.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "implementations.h"
#include "pixel_shapes.h"

namespace lightblend::test {

// The bytes a buffer covers, relative to the pointer the call receives: a plane with a negative
// stride lies below its pointer.
struct Span {
  std::ptrdiff_t lowest = 0;
  std::size_t size = 0;
  std::ptrdiff_t end() const { return lowest + static_cast<std::ptrdiff_t>(size); }
};

// One buffer argument. A pixel run addresses the first `channels` bytes of each pixel, `stride`
// apart, and spans from its first byte to the last channel byte of its last pixel, so the bytes
// between pixels lie inside it but the last pixel's spare bytes do not. A byte plane addresses
// one byte a pixel. A packed output run addresses channels + 1 bytes a pixel, all of them.
struct Region {
  enum Kind { run, plane, packed } kind;
  std::int32_t stride;
  bool written;

  // Only for a call that does work: count >= 1, pixel_stride >= 1.
  Span span(std::int32_t count, std::int32_t channels) const {
    const std::ptrdiff_t last = std::ptrdiff_t{count - 1} * stride;
    switch (kind) {
      case run:
        return {0, static_cast<std::size_t>(last + channels)};
      case plane:
        return {std::min<std::ptrdiff_t>(last, 0), plane_span(count, stride)};
      case packed:
        break;
    }
    return {0, static_cast<std::size_t>(std::ptrdiff_t{count} * (channels + 1))};
  }

  // Calls visit(offset) for every byte addressed, in order, offsets relative to the pointer.
  template <class Visit>
  void for_each_byte(std::int32_t count, std::int32_t channels, Visit&& visit) const {
    const int per_pixel = kind == run ? channels : kind == plane ? 1 : channels + 1;
    const std::ptrdiff_t step = kind == packed ? channels + 1 : stride;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      for (int c = 0; c < per_pixel; ++c) {
        visit(i * step + c);
      }
    }
  }
};

// The arguments of a blend apart from its buffers: base, top and mask, in that order.
struct BlendCall {
  std::int32_t pixel_stride, mask_stride, channels, count, mode;

  static constexpr std::size_t region_count = 3;
  using Pointers = std::array<std::uint8_t*, region_count>;

  std::array<Region, region_count> regions() const {
    return {Region{Region::run, pixel_stride, true}, Region{Region::run, pixel_stride, false},
            Region{Region::plane, mask_stride, false}};
  }
  void operator()(const Implementation& path, const Pointers& p) const {
    path.blend(p[0], p[1], p[2], pixel_stride, mask_stride, channels, count, mode);
  }
  friend std::ostream& operator<<(std::ostream& os, const BlendCall& c) {
    return os << "blend stride " << c.pixel_stride << " mask stride " << c.mask_stride
              << " channels " << c.channels << " count " << c.count << " mode " << c.mode;
  }
};

// The arguments of a merge apart from its buffers: out, top, base, top alpha and base alpha.
struct MergeCall {
  std::int32_t pixel_stride, top_alpha_stride, base_alpha_stride, channels, count, mode;

  static constexpr std::size_t region_count = 5;
  using Pointers = std::array<std::uint8_t*, region_count>;

  std::array<Region, region_count> regions() const {
    return {Region{Region::packed, channels + 1, true}, Region{Region::run, pixel_stride, false},
            Region{Region::run, pixel_stride, false},
            Region{Region::plane, top_alpha_stride, false},
            Region{Region::plane, base_alpha_stride, false}};
  }
  void operator()(const Implementation& path, const Pointers& p) const {
    path.merge(p[0], p[1], p[2], p[3], p[4], pixel_stride, top_alpha_stride, base_alpha_stride,
               channels, count, mode);
  }
  friend std::ostream& operator<<(std::ostream& os, const MergeCall& c) {
    return os << "merge stride " << c.pixel_stride << " alpha strides " << c.top_alpha_stride
              << ", " << c.base_alpha_stride << " channels " << c.channels << " count " << c.count
              << " mode " << c.mode;
  }
};

// The extent of every buffer of a call that does work.
template <class Call>
std::array<Span, Call::region_count> spans_of(const Call& call) {
  std::array<Span, Call::region_count> spans;
  const auto regions = call.regions();
  for (std::size_t r = 0; r < Call::region_count; ++r) {
    spans[r] = regions[r].span(call.count, call.channels);
  }
  return spans;
}

}  // namespace lightblend::test
