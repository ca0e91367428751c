// The pixel shapes that the tests and the benchmark run, and the bytes a plane spans.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lightblend::test {

struct PixelShape {
  std::int32_t channels, pixel_stride;
};

inline constexpr PixelShape kGrey{1, 1};
inline constexpr PixelShape kGreyAndAlpha{1, 2};  // grey with its alpha the second byte
inline constexpr PixelShape kGreySpaced{1, 4};
inline constexpr PixelShape kRgb{3, 3};
inline constexpr PixelShape kRgbx{3, 4};
inline constexpr PixelShape kRgbSpaced{3, 5};  // wider than any vector form's pixel

// Grey and colour pixels, packed and with spare bytes.
inline constexpr PixelShape kPixelShapes[] = {kGrey, kGreyAndAlpha, kGreySpaced,
                                              kRgb,  kRgbx,         kRgbSpaced};

// From the first to the last of `count` bytes `stride` apart, either way; one byte for an empty
// run, whose plane still needs an address.
inline std::size_t plane_span(std::int32_t count, std::int32_t stride) {
  if (count == 0) {
    return 1;
  }
  const std::int64_t step = stride < 0 ? -std::int64_t{stride} : std::int64_t{stride};
  return static_cast<std::size_t>(std::int64_t{count - 1} * step) + 1;
}

}  // namespace lightblend::test
