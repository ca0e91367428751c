// A PNG file in memory with its chunks checked: every CRC, the header, the palette and
// transparency chunks as the PNG rules allow them, and the end. Everything about the image but
// its pixels is known from here, before any pixel is decoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "status.h"

namespace lightblend::image {

// What the header and the palette and transparency chunks say about the samples.
struct PngFormat {
  int width = 0;
  int height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  bool interlaced = false;
  // Red, green, blue and alpha for each entry of the palette; alpha 255 unless tRNS says
  // otherwise.
  std::array<std::uint8_t, 1024> palette{};
  int palette_entries = 0;
  bool palette_alpha = false;
  // tRNS of a grey or colour image: the samples of the one colour that is transparent, as the
  // chunk holds them.
  std::optional<std::array<std::uint16_t, 3>> transparent;
};

// An ancillary chunk that an image carries from its file into the file written from it: one that
// says what its samples mean (colour space, gamma) or how large a pixel is.
struct KeptChunk {
  std::array<char, 4> type{};
  std::span<const std::uint8_t> data;  // inside the file
};

class PngFile {
 public:
  // Fails with the file's fault in the tool's words, `subject` naming it: not a PNG, corrupt or
  // truncated. `bytes` must outlive the PngFile.
  static Status parse(Subject subject, std::span<const std::uint8_t> bytes, PngFile& file);

  const Subject& subject() const { return subject_; }
  // Which input of a job the file is, for the messages about it.
  void set_input(Input input) { subject_.input = input; }
  const PngFormat& format() const { return format_; }
  int width() const { return format_.width; }
  int height() const { return format_.height; }
  // As decoded without conversion: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha. A
  // palette image is colour; a transparency chunk counts as alpha.
  int components() const { return components_; }
  // Samples a pixel has in the file: a palette index is one.
  int samples() const { return samples_; }
  // A grey image without alpha: the one kind that can be a mask as it stands.
  bool plain_grey() const { return components_ == 1; }
  std::size_t file_bytes() const { return bytes_.size(); }
  // The IDAT chunks' data, in order: one zlib stream.
  const std::vector<std::span<const std::uint8_t>>& image_data() const { return image_data_; }

  // What decoding drops that the file has: 16-bit channels, a colour profile or gamma. Empty if
  // nothing.
  std::string notes() const;

  // The chunks an image decoded at `components` keeps: a grey image's colour profile only while
  // it stays grey.
  std::vector<KeptChunk> kept_chunks(int components) const;

 private:
  Status check_chunks();
  Status read_header(std::span<const std::uint8_t> data);
  Status read_palette(std::span<const std::uint8_t> data);
  Status read_transparency(std::span<const std::uint8_t> data);
  Status corrupt(const std::string& what) const;
  Status truncated(const std::string& what) const;

  Subject subject_;
  std::span<const std::uint8_t> bytes_;
  std::vector<std::span<const std::uint8_t>> image_data_;
  PngFormat format_;
  std::vector<KeptChunk> kept_;
  int components_ = 0;
  int samples_ = 0;
  bool colour_profile_ = false;
  std::optional<std::uint32_t> gamma_;  // gAMA's value times 100000, unless sRGB overrides it
};

// The images the zlib stream holds one after another, as width and height: the image itself,
// or with interlacing each of the seven Adam7 passes that has pixels, with where its pixels go.
struct Pass {
  std::uint64_t width;
  std::uint64_t height;
  int x0, y0, dx, dy;
};
std::vector<Pass> passes_of(const PngFormat& format);

// A filtered row: its filter byte, then its samples packed into bytes.
inline std::uint64_t filtered_row_bytes(std::uint64_t width, int bits_per_pixel) {
  return 1 + (width * static_cast<std::uint64_t>(bits_per_pixel) + 7) / 8;
}

// The bytes the zlib stream must inflate to: every filtered row of every pass.
std::uint64_t inflated_size(const PngFile& file);

}  // namespace lightblend::image
