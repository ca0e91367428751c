// The tool's PNG codec held to stb's, byte for byte. Reading: the tool inflates a PNG's image
// data itself and hands the rows to stb_image's own steps; the pixels must be exactly those
// stb_image gives for the whole file, for every colour type, bit depth, interlacing,
// transparency chunk and requested component count. Writing: the tool's vector filtering must
// choose and make exactly the rows stb_image_write's makes.
#include <gtest/gtest.h>
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_files.h"
#include "png_filtering.h"
#include "tool_files.h"

namespace lightblend::test {
namespace {

// Bytes of each row the zlib stream holds, passes one after another when interlaced.
std::vector<std::size_t> row_sizes(int width, int height, int bits_per_pixel, bool interlaced) {
  static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const auto count = [](int size, int start, int step) {
    return size > start ? (size - start + step - 1) / step : 0;
  };
  std::vector<std::size_t> sizes;
  for (const auto& pass : interlaced ? std::span(kPasses) : std::span(kPasses).first(1)) {
    const int w = interlaced ? count(width, pass[0], pass[2]) : width;
    const int h = interlaced ? count(height, pass[1], pass[3]) : height;
    for (int y = 0; w > 0 && y < h; ++y) {
      sizes.push_back(1 + (static_cast<std::size_t>(w) * bits_per_pixel + 7) / 8);
    }
  }
  return sizes;
}

// Rows of either kind: every filter with any bytes, or no filter and bytes of two values, so
// that a transparent colour made of those values turns up among the pixels.
Bytes rows_of(const std::vector<std::size_t>& sizes, bool two_values, std::uint32_t& state) {
  Bytes rows;
  for (const std::size_t size : sizes) {
    for (std::size_t i = 0; i < size; ++i) {
      state = state * 1103515245u + 12345u;
      const auto byte = static_cast<std::uint8_t>(state >> 24);
      rows.push_back(i == 0 ? (two_values ? 0 : byte % 5) : two_values ? (byte & 1) * 0x10 : byte);
    }
  }
  return rows;
}

Bytes decoded_by_stb(const Bytes& png, int components) {
  int width = 0;
  int height = 0;
  int stored = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                          &stored, components);
  if (pixels == nullptr) {
    return {};
  }
  Bytes result(pixels, pixels + static_cast<std::size_t>(width) * height * components);
  stbi_image_free(pixels);
  return result;
}

TEST(PngReading, GivesStbImagesPixelsForEveryLayout) {
  struct Layout {
    int colour_type;
    int samples;
    std::vector<int> depths;
  };
  const Layout layouts[] = {{0, 1, {1, 2, 4, 8, 16}},
                            {2, 3, {8, 16}},
                            {3, 1, {1, 2, 4, 8}},
                            {4, 2, {8, 16}},
                            {6, 4, {8, 16}}};
  std::uint32_t state = 7;
  for (const Layout& layout : layouts) {
    for (const int depth : layout.depths) {
      for (const bool interlaced : {false, true}) {
        for (const bool keyed : {false, true}) {
          if (keyed && (layout.colour_type == 4 || layout.colour_type == 6)) {
            continue;
          }
          // Odd sizes: passes of every shape, and rows whose samples end inside a byte.
          const int width = 13;
          const int height = 11;
          std::vector<Chunk> extra;
          if (layout.colour_type == 3) {
            const int entries = 1 << depth;
            Bytes palette;
            for (int i = 0; i < 3 * entries; ++i) {
              palette.push_back(static_cast<std::uint8_t>(i * 37 + 11));
            }
            extra.push_back(chunk("PLTE", palette));
            if (keyed) {
              Bytes alpha;
              for (int i = 0; i < (entries + 1) / 2; ++i) {
                alpha.push_back(static_cast<std::uint8_t>(i * 59));
              }
              extra.push_back(chunk("tRNS", alpha));
            }
          } else if (keyed) {
            // 0x1010 in 16 bits; 0x10 at 8 bits; at lower depths the value 0 or 1.
            const std::uint8_t low = depth >= 8 ? 0x10 : 1;
            const std::uint8_t high = depth == 16 ? 0x10 : 0;
            Bytes key;
            for (int k = 0; k < layout.samples; ++k) {
              key.insert(key.end(), {high, low});
            }
            extra.push_back(chunk("tRNS", key));
          }
          const Bytes rows =
              rows_of(row_sizes(width, height, layout.samples * depth, interlaced), keyed, state);
          Bytes png = png_file(width, height, depth, layout.colour_type, rows, extra);
          png[8 + 8 + 12] = interlaced ? 1 : 0;
          std::vector<Chunk> chunks = chunks_of(png);
          png = assemble(chunks);  // the header's CRC again
          for (int components = 1; components <= 4; ++components) {
            SCOPED_TRACE("colour type " + std::to_string(layout.colour_type) + ", depth " +
                         std::to_string(depth) + (interlaced ? ", interlaced" : "") +
                         (keyed ? ", tRNS" : "") + ", as " + std::to_string(components));
            const Bytes expected = decoded_by_stb(png, components);
            ASSERT_FALSE(expected.empty()) << stbi_failure_reason();
            EXPECT_EQ(pixels(tools::PngFile::parse("test.png", png).decode(components)), expected);
          }
        }
      }
    }
  }
}

// The decoder counts a row's bits in 32 bits: a 16-bit colour image with alpha has 64 a pixel, so
// 2^26 pixels in a row are one too many, though every buffer of such a row fits an int.
TEST(PngReading, RefusesARowLongerThanTheDecoderCounts) {
  for (const std::uint32_t width : {(1u << 26) - 1, 1u << 26}) {
    SCOPED_TRACE(width);
    const tools::PngFile file =
        tools::PngFile::parse("wide.png", png_file(width, 1, 16, 6, Bytes(64, 0)));
    EXPECT_EQ(file.decodable(4), width < (1u << 26));
  }
}

// Rows that each favour another filter: a ramp (sub), a copy of the row above (up), a blend of
// the two neighbours (average), a shifted copy (Paeth) and noise (none), in random order.
tools::Image rows_for_every_filter(int width, int height, int components, std::uint32_t& state) {
  tools::Image image(width, height, components);
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 24;
  };
  const std::size_t row_bytes = image.row_bytes();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.row(y);
    const std::uint8_t* above = y > 0 ? image.row(y - 1) : nullptr;
    const unsigned kind = above == nullptr ? next() % 2 : next() % 5;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const unsigned noise = next() % 3;
      switch (kind) {
        case 0:
          row[i] = static_cast<std::uint8_t>(next());
          break;
        case 1:
          row[i] = static_cast<std::uint8_t>(i * 3 + noise);
          break;
        case 2:
          row[i] = static_cast<std::uint8_t>(above[i] + noise);
          break;
        case 3:
          row[i] = static_cast<std::uint8_t>(
              (above[i] + (i >= static_cast<std::size_t>(components) ? row[i - components] : 0)) /
                  2 +
              noise);
          break;
        default:
          row[i] = i >= static_cast<std::size_t>(components) ? above[i - components]
                                                             : static_cast<std::uint8_t>(next());
      }
    }
  }
  return image;
}

Bytes filtered_by_stb(const tools::Image& image) {
  int size = 0;
  unsigned char* png =
      stbi_write_png_to_mem(image.bytes().data(), static_cast<int>(image.row_bytes()),
                            image.width(), image.height(), image.components(), &size);
  Bytes data;
  for (const Chunk& piece : chunks_of(Bytes(png, png + size))) {
    if (piece.type == "IDAT") {
      data.insert(data.end(), piece.data.begin(), piece.data.end());
    }
  }
  STBIW_FREE(png);
  Bytes rows(tools::filtered_png_size(image));
  uLongf length = static_cast<uLongf>(rows.size());
  EXPECT_EQ(uncompress(rows.data(), &length, data.data(), static_cast<uLong>(data.size())), Z_OK);
  return rows;
}

TEST(PngWriting, FiltersRowsAsStbImageWriteDoes) {
  std::uint32_t state = 3;
  const struct {
    int width;
    int height;
  } sizes[] = {{1, 1}, {1, 9}, {2, 5}, {5, 7}, {16, 4}, {17, 6}, {33, 5}, {100, 1000}};
  for (const auto& size : sizes) {
    for (int components = 1; components <= 4; ++components) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                   std::to_string(components) + " components");
      const tools::Image image = rows_for_every_filter(size.width, size.height, components, state);
      Bytes filtered(tools::filtered_png_size(image));
      tools::filter_png_rows(image, filtered);
      EXPECT_EQ(filtered, filtered_by_stb(image));
    }
  }
}

}  // namespace
}  // namespace lightblend::test
