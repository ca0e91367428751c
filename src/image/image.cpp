#include "image.h"

namespace lightblend::image {

Status Image::allocate(int width, int height, int components) {
  LIGHTBLEND_TRY(pixels_.allocate(byte_count(static_cast<std::uint64_t>(width),
                                             static_cast<std::uint64_t>(height), components)));
  width_ = width;
  height_ = height;
  components_ = components;
  return {};
}

void Image::drop_last_component() {
  const int kept = components_ - 1;
  std::uint8_t* to = pixels_.data();
  const std::uint8_t* from = pixels_.data();
  const std::uint64_t pixels =
      byte_count(static_cast<std::uint64_t>(width_), static_cast<std::uint64_t>(height_), 1);
  // Forward, one pixel at a time: each write lands at or before the bytes still to be read.
  for (std::uint64_t i = 0; i < pixels; ++i, from += components_, to += kept) {
    for (int c = 0; c < kept; ++c) {
      to[c] = from[c];
    }
  }
  components_ = kept;
  pixels_.shrink(row_bytes() * static_cast<std::size_t>(height_));
}

}  // namespace lightblend::image
