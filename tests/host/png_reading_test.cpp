// The tool inflates a PNG's image data itself and hands the rows to stb_image's own steps; the
// pixels must be exactly those stb_image gives for the whole file, for every colour type, bit
// depth, interlacing, transparency chunk and requested component count.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_files.h"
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

}  // namespace
}  // namespace lightblend::test
