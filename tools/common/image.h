// An 8-bit image in memory: rows of interleaved pixels with 1 (grey), 2 (grey and alpha),
// 3 (colour) or 4 (colour and alpha) components, packed without padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace lightblend::tools {

// An ancillary PNG chunk that an image carries from the file it came from into the file written
// from it: one that says what its samples mean (colour space, gamma) or how large a pixel is.
struct PngChunk {
  std::array<char, 4> type{};
  std::vector<std::uint8_t> data;
};

class Image {
 public:
  Image() = default;
  // Zero-filled; throws std::bad_alloc if there is no room.
  Image(int width, int height, int components)
      : Image(width, height, components,
              static_cast<std::uint8_t*>(std::calloc(byte_count(width, height, components), 1))) {
    if (pixels_ == nullptr && byte_count(width, height, components) > 0) {
      throw std::bad_alloc();
    }
  }
  // Takes over pixels that a decoder allocated with std::malloc.
  static Image adopt(int width, int height, int components, std::uint8_t* pixels) {
    return Image(width, height, components, pixels);
  }

  static std::size_t byte_count(int w, int h, int c) {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(c);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  int components() const { return components_; }
  std::size_t row_bytes() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(components_);
  }
  std::span<std::uint8_t> bytes() {
    return {pixels_.get(), byte_count(width_, height_, components_)};
  }
  std::span<const std::uint8_t> bytes() const {
    return {pixels_.get(), byte_count(width_, height_, components_)};
  }
  std::uint8_t* row(int y) { return pixels_.get() + static_cast<std::size_t>(y) * row_bytes(); }
  const std::uint8_t* row(int y) const {
    return pixels_.get() + static_cast<std::size_t>(y) * row_bytes();
  }
  std::uint8_t* pixel(int x, int y) {
    return row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(components_);
  }

  // Drops the last component of every pixel, in place: colour and a spare byte become colour.
  void drop_last_component();

  const std::vector<PngChunk>& metadata() const { return metadata_; }
  void set_metadata(std::vector<PngChunk> chunks) { metadata_ = std::move(chunks); }

 private:
  struct Free {
    void operator()(std::uint8_t* pixels) const { std::free(pixels); }
  };
  Image(int width, int height, int components, std::uint8_t* pixels)
      : width_(width), height_(height), components_(components), pixels_(pixels) {}

  int width_ = 0;
  int height_ = 0;
  int components_ = 0;
  std::unique_ptr<std::uint8_t, Free> pixels_;
  std::vector<PngChunk> metadata_;
};

inline void Image::drop_last_component() {
  const int kept = components_ - 1;
  std::uint8_t* to = pixels_.get();
  const std::uint8_t* from = pixels_.get();
  const std::size_t pixels = byte_count(width_, height_, 1);
  // Forward, one pixel at a time: each write lands at or before the bytes still to be read.
  for (std::size_t i = 0; i < pixels; ++i, from += components_, to += kept) {
    for (int c = 0; c < kept; ++c) {
      to[c] = from[c];
    }
  }
  components_ = kept;
}

// Channels are the components that are not alpha.
inline bool has_alpha(int components) { return components == 2 || components == 4; }
inline bool is_colour(int components) { return components >= 3; }

}  // namespace lightblend::tools
