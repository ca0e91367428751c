// Images as the library holds them, and views of pixels anywhere in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffer.h"
#include "lightblend_image.h"
#include "status.h"

namespace lightblend::image {

using View = lightblend_view;

// Channels are the components that are not alpha.
inline bool has_alpha(int components) { return components == 2 || components == 4; }
inline bool is_colour(int components) { return components >= 3; }
inline int channels_of(int components) { return is_colour(components) ? 3 : 1; }

// What a PNG written from the image carries from the file the image came from.
struct Chunk {
  std::array<char, 4> type{};
  Buffer data;
};

// Packed rows of 1 to 4 components a pixel, and the chunks its PNG carries.
class Image {
 public:
  // Uninitialised pixels.
  Status allocate(int width, int height, int components);

  int width() const { return width_; }
  int height() const { return height_; }
  int components() const { return components_; }
  std::size_t row_bytes() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(components_);
  }
  std::uint8_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * row_bytes(); }
  const std::uint8_t* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * row_bytes();
  }
  Buffer& pixels() { return pixels_; }
  const Buffer& pixels() const { return pixels_; }
  // The caller decides whether the view is written: an image given as an input is only read.
  View view() const {
    return {const_cast<std::uint8_t*>(pixels_.data()),
            width_,
            height_,
            components_,
            static_cast<std::ptrdiff_t>(row_bytes()),
            static_cast<std::ptrdiff_t>(components_)};
  }

  // Drops the last component of every pixel, in place: colour and a spare byte become colour.
  void drop_last_component();

  std::vector<Chunk>& chunks() { return chunks_; }
  const std::vector<Chunk>& chunks() const { return chunks_; }

 private:
  Buffer pixels_;
  int width_ = 0;
  int height_ = 0;
  int components_ = 0;
  std::vector<Chunk> chunks_;
};

inline std::uint64_t byte_count(std::uint64_t width, std::uint64_t height, int components) {
  return width * height * static_cast<std::uint64_t>(components);
}

}  // namespace lightblend::image
