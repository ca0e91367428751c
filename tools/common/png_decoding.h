// The decoding stage of reading a PNG: the inflated image data, its rows unfiltered, put in
// order and converted to 8-bit pixels by stb_image's own routines. The file's chunks have been
// checked and the data's filter bytes too before anything here runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lightblend::tools {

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
  // tRNS of a grey or colour image: the samples of the one colour that is transparent.
  std::optional<std::array<std::uint16_t, 3>> transparent;
};

// A buffer for the decoder's work, from the allocator stb_image uses (std::malloc), or null.
std::uint8_t* allocate_decoder_buffer(std::size_t size);

struct DecodedPixels {
  std::uint8_t* pixels = nullptr;  // from std::malloc; null if memory ran short or on an index
  // A palette index past the palette's end, if a pixel holds one.
  std::optional<int> bad_index;
};

// The pixels of `rows`, every filter byte of which is one PNG defines and of which there are
// at least as many as the image has, converted to `components` (1 to 4).
DecodedPixels decode_png_rows(const PngFormat& format, std::span<const std::uint8_t> rows,
                              int components);

}  // namespace lightblend::tools
