// The image library's PNG encoder: the filters stb_image_write would choose, row for row; the
// same file whatever the view's strides and whatever the threads; and only the chunks an image
// carries.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "library.h"
#include "tool_files.h"

namespace lightblend::test {
namespace {

// Rows that each favour another filter: a ramp (sub), a copy of the row above (up), a blend of
// the two neighbours (average), a shifted copy (Paeth) and noise (none), in random order.
Bytes rows_for_every_filter(int width, int height, int components, std::uint32_t& state) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * components;
  Bytes image(row_bytes * height);
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 24;
  };
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.data() + y * row_bytes;
    const std::uint8_t* above = y > 0 ? row - row_bytes : nullptr;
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

// The filtered rows a PNG file's zlib stream holds.
Bytes filtered_rows(const Bytes& png, std::size_t size) {
  Bytes data;
  for (const Chunk& piece : chunks_of(png)) {
    if (piece.type == "IDAT") {
      data.insert(data.end(), piece.data.begin(), piece.data.end());
    }
  }
  Bytes rows(size);
  uLongf length = static_cast<uLongf>(rows.size());
  EXPECT_EQ(uncompress(rows.data(), &length, data.data(), static_cast<uLong>(data.size())), Z_OK);
  return rows;
}

TEST(PngEncoding, FiltersRowsAsStbImageWriteDoes) {
  std::uint32_t state = 3;
  const struct {
    int width;
    int height;
  } sizes[] = {{1, 1}, {1, 9}, {2, 5}, {5, 7}, {16, 4}, {17, 6}, {33, 5}, {100, 1000}};
  for (const auto& size : sizes) {
    for (int components = 1; components <= 4; ++components) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                   std::to_string(components) + " components");
      Bytes image = rows_for_every_filter(size.width, size.height, components, state);
      const Encoded ours = encode_png(packed_view(image, size.width, size.height, components));
      ASSERT_EQ(ours.outcome.code, LIGHTBLEND_OK) << ours.outcome.message();
      int written = 0;
      unsigned char* theirs = stbi_write_png_to_mem(image.data(), size.width * components,
                                                    size.width, size.height, components, &written);
      const std::size_t filtered = static_cast<std::size_t>(size.height) *
                                   (1 + static_cast<std::size_t>(size.width) * components);
      EXPECT_EQ(filtered_rows(ours.file, filtered),
                filtered_rows(Bytes(theirs, theirs + written), filtered));
      STBIW_FREE(theirs);
    }
  }
}

// Pixels with spare bytes between them, and rows stored from the last up, make the file of the
// same pixels packed; so do threads, one or many or a host's, on an image of several deflate
// blocks and filter bands.
TEST(PngEncoding, WritesOneFileForOneImage) {
  const int width = 700;
  const int height = 400;
  const int components = 3;
  std::uint32_t state = 11;
  Bytes packed = rows_for_every_filter(width, height, components, state);
  const Bytes expected = encode_png(packed_view(packed, width, height, components)).file;
  ASSERT_FALSE(expected.empty());

  Bytes spaced(static_cast<std::size_t>(width) * height * 5, 0xEE);
  Bytes upside_down(packed.size());
  const std::size_t row = static_cast<std::size_t>(width) * components;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::copy_n(packed.data() + y * row + x * components, components,
                  spaced.data() + (static_cast<std::size_t>(y) * width + x) * 5);
    }
    std::copy_n(packed.data() + y * row, row, upside_down.data() + (height - 1 - y) * row);
  }
  const lightblend_view views[] = {
      {spaced.data(), width, height, components, width * 5, 5},
      {upside_down.data() + (height - 1) * row, width, height, components,
       -static_cast<std::ptrdiff_t>(row), components},
  };
  for (const lightblend_view& view : views) {
    EXPECT_EQ(encode_png(view).file, expected) << "pixel stride " << view.pixel_stride;
  }
  // Runs the pieces last to first, on the calling thread.
  const lightblend_executor_fn backwards = [](void*, std::size_t count, lightblend_piece_fn piece,
                                              void* pieces) {
    for (std::size_t i = count; i-- > 0;) {
      piece(pieces, i);
    }
  };
  const lightblend_options options[] = {
      {0, 0, nullptr, nullptr}, {3, 0, nullptr, nullptr}, {4, 0, backwards, nullptr}};
  for (const lightblend_options& each : options) {
    EXPECT_EQ(encode_png(packed_view(packed, width, height, components), &each).file, expected)
        << each.threads << " threads";
  }
}

// A PNG of an image carries its resolution and colour space, in the order given; other chunks
// are not the image's to carry.
TEST(PngEncoding, CarriesTheChunksOfAnImage) {
  Bytes pixels = {1, 2, 3, 4};
  const std::uint8_t gamma[4] = {0, 0, 0xB1, 0x8F};
  const std::uint8_t srgb[1] = {0};
  const std::uint8_t text[3] = {'a', 0, 'b'};
  const Encoded kept =
      encode_png(packed_view(pixels, 2, 2, 1), nullptr,
                 {{{'s', 'R', 'G', 'B'}, 1, srgb}, {{'g', 'A', 'M', 'A'}, 4, gamma}});
  ASSERT_EQ(kept.outcome.code, LIGHTBLEND_OK);
  std::vector<std::string> types;
  for (const Chunk& piece : chunks_of(kept.file)) {
    types.push_back(piece.type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "sRGB", "gAMA", "IDAT", "IEND"}));
  const Encoded refused =
      encode_png(packed_view(pixels, 2, 2, 1), nullptr, {{{'t', 'E', 'X', 't'}, 3, text}});
  EXPECT_EQ(refused.outcome.code, LIGHTBLEND_E_ARGUMENT);
  EXPECT_EQ(refused.outcome.message(),
            "a PNG carries pHYs, sRGB, gAMA, cHRM and iCCP chunks, not tEXt");
}

}  // namespace
}  // namespace lightblend::test
