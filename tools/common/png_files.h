// PNG files in and out. Every chunk's CRC and the image data's zlib stream with its checksum
// are verified with zlib, which inflates the data once, and stb_image turns the rows into
// pixels; the filters stb_image_write would choose and zlib's deflate make new files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image.h"
#include "png_decoding.h"

namespace lightblend::tools {

// A PNG file read into memory, its chunks checked: every CRC, the header, and the end. Its size
// and components are known before any pixel is decoded.
class PngFile {
 public:
  // Throws a ToolError naming the path: the file is missing or unreadable, not a PNG, corrupt
  // or truncated.
  static PngFile read(const std::string& path);
  // The same checks on a file's bytes already in memory, `path` only naming it in messages.
  static PngFile parse(std::string path, std::vector<std::uint8_t> bytes);

  const std::string& path() const { return path_; }
  int width() const { return format_.width; }
  int height() const { return format_.height; }
  // As decoded without conversion: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha. A
  // transparency chunk counts as alpha.
  int components() const { return components_; }
  // A grey image without alpha: the one kind that can be a mask as it stands.
  bool plain_grey() const { return components_ == 1; }
  std::size_t file_bytes() const { return bytes_.size(); }

  // What decoding drops that the file has: 16-bit channels, a colour profile or gamma. Empty if
  // nothing.
  std::string losses() const;

  // The most memory decode(components) holds at one time, the file itself not counted.
  std::uint64_t decoding_bytes(int components) const;
  // False if a buffer of the decoder would be larger than its sizes (int) can count, or a row
  // longer than its row arithmetic (32 bits) can.
  bool decodable(int components) const;

  // The pixels converted to `components` (1 to 4): grey becomes colour by repeating it, a
  // missing alpha is opaque, 16-bit channels keep their high byte. The image carries the file's
  // resolution and colour-space chunks (a grey image's colour profile only while it stays
  // grey). Throws a ToolError naming the path if the data is corrupt or truncated,
  // std::bad_alloc if there is no room. Frees the file's bytes.
  Image decode(int components) &&;

 private:
  PngFile(std::string path, std::vector<std::uint8_t> bytes);
  void check_chunks();
  void read_header(std::span<const std::uint8_t> data);
  void read_palette(std::span<const std::uint8_t> data);
  void read_transparency(std::span<const std::uint8_t> data);
  void check_filter_types(std::span<const std::uint8_t> rows) const;
  std::uint64_t raw_size() const;
  std::vector<std::uint64_t> decoding_stages(int components) const;
  std::vector<PngChunk> kept_chunks(int components) const;

  std::string path_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::span<const std::uint8_t>> image_data_;  // the IDAT chunks' data, in order
  PngFormat format_;
  std::vector<PngChunk> metadata_;  // the chunks an image made from this one keeps
  int components_ = 0;
  int samples_ = 0;  // a pixel's samples in the file: a palette index is one
  bool colour_profile_ = false;
  std::optional<std::uint32_t> gamma_;  // gAMA's value times 100000, unless sRGB overrides it
};

// Writes the image as a PNG with its components; the file at `path` is replaced only once the
// whole PNG is written. Throws a ToolError naming the path, std::bad_alloc if there is no room.
void write_png(const std::string& path, const Image& image);

// The most memory write_png holds at one time for an image of this size, the image not counted.
std::uint64_t encoding_bytes(int width, int height, int components);

}  // namespace lightblend::tools
