// The filtering stage of writing a PNG: each row turned into its filter type byte and the
// differences the filter leaves, as zlib then compresses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image.h"

namespace lightblend::tools {

// The bytes filter_png_rows writes: one filter byte and the row's bytes, for every row.
inline std::size_t filtered_png_size(const Image& image) {
  return static_cast<std::size_t>(image.height()) * (1 + image.row_bytes());
}

// Filters every row as stb_image_write does, each with the filter whose differences, as signed
// bytes, have the smallest sum of sizes (the first such), in bands of rows on every processor.
// Throws std::bad_alloc if there is no room.
void filter_png_rows(const Image& image, std::span<std::uint8_t> filtered);

// The most memory filter_png_rows holds at one time, its output not counted.
std::uint64_t filtering_working_bytes(int width, int components);

}  // namespace lightblend::tools
