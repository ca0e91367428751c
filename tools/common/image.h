// An 8-bit image in memory: rows of interleaved pixels with 1 (grey), 2 (grey and alpha),
// 3 (colour) or 4 (colour and alpha) components, packed without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lightblend::tools {

struct Image {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int c) : width(w), height(h), components(c), pixels(byte_count(w, h, c)) {}

  static std::size_t byte_count(int w, int h, int c) {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(c);
  }
  std::size_t row_bytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
  }
  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * row_bytes(); }
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * row_bytes();
  }
  std::uint8_t* pixel(int x, int y) {
    return row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(components);
  }
};

// Channels are the components that are not alpha.
inline bool has_alpha(int components) { return components == 2 || components == 4; }
inline bool is_colour(int components) { return components >= 3; }

}  // namespace lightblend::tools
