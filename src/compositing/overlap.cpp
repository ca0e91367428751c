#include "overlap.h"

namespace lightblend {
namespace {

// Addresses and the distances between them are taken modulo the width of an address: in a 32-bit
// process 32 bits, where each 64-bit product or comparison would take several instructions. That
// is exact for the buffers of a call that does work, since the host hands over each from its first
// byte to its last: each lies within the address space without wrapping around its end, and so
// `count - 1` times its stride fits the width. (Natively a mask stride of 2^26 + 1 over 64 pixels
// reaches almost 2^32 bytes, which the 64-bit width holds.)
using Address = std::uintptr_t;

Address address(const void* p) { return reinterpret_cast<Address>(p); }

// The bytes from the lowest to the highest address that `count` items of `width` bytes, `stride`
// apart, cover.
struct ByteRange {
  Address first, last;

  bool overlaps(const ByteRange& other) const { return first <= other.last && other.first <= last; }
};

ByteRange range_of(const void* start, std::int32_t stride, std::int32_t count, std::int32_t width) {
  // For a negative stride, modulo 2^bits: the reach below the start.
  const Address reach = static_cast<Address>(count - 1) * static_cast<Address>(stride);
  const Address p = address(start);
  return stride < 0 ? ByteRange{p + reach, p + width - 1} : ByteRange{p, p + reach + width - 1};
}

// Whether a plane of bytes at `stride` never meets a channel byte of the pixel run at `run`: it
// lies outside the run, or each of its bytes among the bytes after a pixel's channels (a mask that
// is the run's fourth bytes, say). Where the plane meets the run the offset is taken in 64 bits,
// with its sign: that case is rare, and the run may span more than half the address space.
bool plane_avoids_channels(const std::uint8_t* plane, std::int32_t stride, std::int32_t count,
                           const std::uint8_t* run, std::int32_t pixel_stride,
                           std::int32_t channels) {
  if (!range_of(plane, stride, count, 1).overlaps(range_of(run, pixel_stride, count, channels))) {
    return true;
  }
  if (stride != 0 && stride != pixel_stride) {
    return false;
  }
  const std::int64_t offset =
      static_cast<std::int64_t>(address(plane)) - static_cast<std::int64_t>(address(run));
  if (offset < -pixel_stride * std::int64_t{count} || offset > pixel_stride * std::int64_t{count}) {
    return false;
  }
  const std::int32_t in_pixel = static_cast<std::int32_t>(offset) % pixel_stride;
  return (in_pixel < 0 ? in_pixel + pixel_stride : in_pixel) >= channels;
}

}  // namespace

bool blocks_keep_blend_order(const BlendRun& run, std::int32_t channels) {
  const bool top_apart = run.top == run.base ||
                         !range_of(run.top, run.pixel_stride, run.count, channels)
                              .overlaps(range_of(run.base, run.pixel_stride, run.count, channels));
  return top_apart && plane_avoids_channels(run.mask, run.mask_stride, run.count, run.base,
                                            run.pixel_stride, channels);
}

bool blocks_keep_merge_order(const MergeRun& run, std::int32_t channels) {
  const std::int32_t packed = channels + 1;
  const ByteRange written = range_of(run.out, packed, run.count, packed);
  const bool in_place = run.out == run.base && run.pixel_stride == packed;
  const auto run_ok = [&](const std::uint8_t* input) {
    return !range_of(input, run.pixel_stride, run.count, channels).overlaps(written) ||
           (in_place && input == run.base);
  };
  const auto plane_ok = [&](const std::uint8_t* plane, std::int32_t stride) {
    return !range_of(plane, stride, run.count, 1).overlaps(written) ||
           (in_place && plane == run.base + channels && stride == packed);
  };
  return run_ok(run.top) && run_ok(run.base) && plane_ok(run.top_alpha, run.top_alpha_stride) &&
         plane_ok(run.base_alpha, run.base_alpha_stride);
}

}  // namespace lightblend
