// The filtering stage of writing a PNG: each row turned into its filter type byte and the
// differences the filter leaves, as zlib then compresses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image.h"
#include "parallel.h"
#include "status.h"

namespace lightblend::image {

// The bytes filter_png_rows writes: one filter byte and the row's bytes, for every row.
inline std::uint64_t filtered_png_size(int width, int height, int components) {
  return static_cast<std::uint64_t>(height) *
         (1 + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(components));
}

// Filters every row of the view as stb_image_write does, each with the filter whose
// differences, as signed bytes, have the smallest sum of sizes (the first such), in bands of rows
// on the threads of `parallel`. `filtered` has filtered_png_size bytes.
Status filter_png_rows(const View& image, std::span<std::uint8_t> filtered,
                       const Parallel& parallel);

// The most memory filter_png_rows holds at one time, its output not counted; `packed` if each
// row's pixels lie side by side (a pixel stride of its components).
std::uint64_t filtering_working_bytes(int width, int components, bool packed,
                                      const Parallel& parallel);

}  // namespace lightblend::image
