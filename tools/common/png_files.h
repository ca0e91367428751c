// PNG files in and out, through stb_image and stb_image_write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace lightblend::tools {

// A PNG file read into memory and checked as far as its header: its size and its components are
// known before any pixel is decoded.
class PngFile {
 public:
  // Throws a ToolError naming the path: the file is missing or unreadable, or not a PNG.
  static PngFile read(const std::string& path);

  const std::string& path() const { return path_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int components() const { return components_; }

  // The pixels converted to `components` (1 to 4): grey becomes colour by repeating it, colour
  // becomes grey by its luminance, a missing alpha is opaque. Throws a ToolError naming the
  // path if the data is corrupt or too large for memory.
  Image decode(int components) const;

 private:
  PngFile(std::string path, std::vector<std::uint8_t> bytes);

  std::string path_;
  std::vector<std::uint8_t> bytes_;
  int width_ = 0;
  int height_ = 0;
  int components_ = 0;
};

// Writes the image as a PNG with its components; the file at `path` is replaced only once the
// whole PNG is written. Throws a ToolError naming the path.
void write_png(const std::string& path, const Image& image);

}  // namespace lightblend::tools
