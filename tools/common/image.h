// An image the image library made, owned: rows of interleaved pixels with 1 (grey), 2 (grey and
// alpha), 3 (colour) or 4 (colour and alpha) components, packed without padding, and the chunks
// a PNG written from it carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "lightblend_image.h"

namespace lightblend::tools {

class Image {
 public:
  Image() = default;
  // Zero-filled; throws std::bad_alloc if there is no room.
  Image(int width, int height, int components);
  // Takes over an image the library returned.
  explicit Image(lightblend_image* image) : image_(image) {}

  int width() const { return image_ ? image_->view.width : 0; }
  int height() const { return image_ ? image_->view.height : 0; }
  int components() const { return image_ ? image_->view.components : 0; }
  std::size_t row_bytes() const {
    return static_cast<std::size_t>(width()) * static_cast<std::size_t>(components());
  }
  std::span<std::uint8_t> bytes() const {
    return {image_ ? image_->view.pixels : nullptr,
            row_bytes() * static_cast<std::size_t>(height())};
  }
  std::uint8_t* row(int y) const {
    return image_->view.pixels + static_cast<std::size_t>(y) * row_bytes();
  }
  std::uint8_t* pixel(int x, int y) const {
    return row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(components());
  }
  std::span<const lightblend_png_chunk> chunks() const {
    return image_ && image_->chunk_count > 0
               ? std::span<const lightblend_png_chunk>(image_->chunks, image_->chunk_count)
               : std::span<const lightblend_png_chunk>();
  }
  const lightblend_image* get() const { return image_.get(); }

 private:
  struct Free {
    void operator()(lightblend_image* image) const { lightblend_image_free(image); }
  };
  std::unique_ptr<lightblend_image, Free> image_;
};

// Channels are the components that are not alpha.
inline bool has_alpha(int components) { return components == 2 || components == 4; }
inline bool is_colour(int components) { return components >= 3; }

}  // namespace lightblend::tools
