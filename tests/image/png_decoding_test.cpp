// The image library's PNG decoder held to stb_image's, a decoder of its own, byte for byte, for
// every colour type, bit depth, interlacing, transparency chunk and number of components the
// library decodes to; its faults in the order the tool has always reported them; and the one
// limit it has, the size of a buffer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "library.h"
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

// The library decodes to the file's own components or more, never fewer: grey repeated into
// colour, an opaque alpha added. Those are the requests where its pixels are stb_image's.
bool adds_nothing_lost(int own, int components) {
  const bool alpha = own == 2 || own == 4;
  return (!alpha || components == 2 || components == 4) && (own < 3 || components >= 3);
}

TEST(PngDecoding, GivesStbImagesPixelsForEveryLayout) {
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
          lightblend_png_info info{};
          lightblend_png_get_info(open_png(png).png.get(), &info);
          for (int components = 1; components <= 4; ++components) {
            SCOPED_TRACE("colour type " + std::to_string(layout.colour_type) + ", depth " +
                         std::to_string(depth) + (interlaced ? ", interlaced" : "") +
                         (keyed ? ", tRNS" : "") + ", as " + std::to_string(components));
            const Decoded decoded = decode_png(png, components);
            if (!adds_nothing_lost(info.components, components)) {
              EXPECT_EQ(decoded.outcome.code, LIGHTBLEND_E_ARGUMENT);
              continue;
            }
            ASSERT_EQ(decoded.outcome.code, LIGHTBLEND_OK) << decoded.outcome.message();
            const Bytes expected = decoded_by_stb(png, components);
            ASSERT_FALSE(expected.empty()) << stbi_failure_reason();
            EXPECT_EQ(decoded.pixels(), expected);
          }
        }
      }
    }
  }
}

// The decoder reads the rows as they inflate, yet reports what is wrong in the order the parts of
// the file come, as it did when it checked each whole before the next: the stream, its length,
// the filter types, the palette indices. A 2×2 image of 8-bit samples has rows of 3 bytes.
TEST(PngDecoding, ReportsFaultsInTheOrderOfTheFilesParts) {
  const Chunk palette = chunk("PLTE", {1, 2, 3, 4, 5, 6});
  const auto with_stream = [](const Bytes& png, const Bytes& zlib) {
    std::vector<Chunk> chunks = chunks_of(png);
    for (Chunk& piece : chunks) {
      if (piece.type == "IDAT") {
        piece.data = zlib;
      }
    }
    return assemble(chunks);
  };
  const Bytes bad_index_then_bad_filter = png_file(2, 2, 8, 3, {0, 0, 9, 5, 1, 0}, {palette});
  Bytes wrong_checksum = deflated({0, 0, 9, 0, 1, 0});
  wrong_checksum.back() ^= 1;
  Bytes without_checksum = deflated({0, 5, 6, 0, 7, 8});
  without_checksum.resize(without_checksum.size() - 4);
  // The rows in a stored block that is not the last, then a block of the type deflate reserves.
  const Bytes rows_then_invalid = {0x78, 0x01, 0x00, 6, 0, 0xF9, 0xFF, 0, 5, 6, 0, 7, 8, 0x07};
  const struct {
    const char* name;
    Bytes png;
    std::string problem;  // empty: decodes
  } cases[] = {
      {"a filter type after a palette index past the palette", bad_index_then_bad_filter,
       "corrupt: a row of its IDAT data has filter type 5, which PNG does not define"},
      {"a palette index past the palette, and the stream's checksum wrong",
       with_stream(png_file(2, 2, 8, 3, {0, 0, 9, 0, 1, 0}, {palette}), wrong_checksum),
       "corrupt: the checksum of its IDAT data is wrong"},
      {"a filter type, in a stream that holds less than the image", png_file(2, 2, 8, 0, {5, 0, 0}),
       "corrupt: its IDAT data holds less than the image"},
      {"the image's rows, then no checksum",
       with_stream(png_file(2, 2, 8, 0, {0, 5, 6, 0, 7, 8}), without_checksum),
       "truncated: its IDAT data ends before its zlib stream does"},
      {"the image's rows, then data that is not deflate",
       with_stream(png_file(2, 2, 8, 0, {0, 5, 6, 0, 7, 8}), rows_then_invalid),
       "corrupt: its IDAT data is not a valid deflate stream"},
      {"bytes past the image in the stream", png_file(2, 2, 8, 0, {0, 5, 6, 0, 7, 8, 0, 0}), ""},
      {"the largest index, not the first", png_file(2, 2, 8, 3, {0, 0, 7, 0, 200, 3}, {palette}),
       "corrupt: its pixels use palette entry 200, but its PLTE chunk has 2 entries"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const Decoded decoded = decode_png(test.png, 0);
    EXPECT_EQ(decoded.outcome.code, test.problem.empty() ? LIGHTBLEND_OK : LIGHTBLEND_E_FILE);
    EXPECT_EQ(decoded.outcome.error ? lightblend_error_problem(decoded.outcome.error.get()) : "",
              test.problem);
  }
}

// Every buffer of the decoder holds at most 2 GiB less one byte: the image, and the block of rows
// it inflates into. A file is judged by its header, before a byte of its stream is inflated; under
// a limit of one byte a file the decoder takes is refused for the memory instead.
TEST(PngDecoding, TakesBuffersOfUpTo2GiB) {
  const lightblend_options one_byte = {1, 1, nullptr, nullptr};
  const struct {
    std::uint32_t width;
    std::uint32_t height;
    int depth;
    int colour_type;
    bool fits;
  } cases[] = {
      {32768, 65535, 8, 0, true},   // 2^31 - 2^15 bytes
      {32768, 65536, 8, 0, false},  // 2^31
      {1u << 26, 1, 16, 6, true},   // rows of 2^29 + 1 bytes, which stb_image could not count
      {1u << 28, 1, 16, 6, false},  // a row of 2^31 + 1
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.width) + "×" + std::to_string(test.height));
    const Decoded decoded =
        decode_png(png_file(test.width, test.height, test.depth, test.colour_type, Bytes(64, 0)), 0,
                   &one_byte);
    ASSERT_EQ(decoded.outcome.code, LIGHTBLEND_E_TOO_LARGE);
    const std::string problem = lightblend_error_problem(decoded.outcome.error.get());
    EXPECT_EQ(problem.ends_with("and the PNG decoder takes at most 2 GiB"), !test.fits) << problem;
    EXPECT_EQ(problem.ends_with("and 0 MiB are available"), test.fits) << problem;
  }
}

}  // namespace
}  // namespace lightblend::test
