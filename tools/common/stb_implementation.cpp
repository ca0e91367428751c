// The one place stb's implementations are compiled. The support library's compile definitions
// limit them to PNG and to memory: the tools do their own file handling, so that every error can
// name its file.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "parallel.h"
#include "png_filtering.h"

namespace lightblend::tools {
namespace {

// stb_image_write filters all rows on one thread and then hands them to its compressor, whose
// own deflate makes files half as large again as zlib's. So each call here filters one band of
// rows and its compressor only takes them; zlib compresses the whole afterwards. A row's filter
// depends only on the row and the one above, so a band that starts with the row above its own
// (filtered as a first row, then dropped) gives exactly the bytes of one pass over the image.
struct Band {
  std::uint8_t* destination;
  std::size_t skipped;  // the row above the band: its filtered bytes
  std::size_t size;     // the band's own filtered rows
  bool taken;
};

thread_local Band* current_band = nullptr;

constexpr std::size_t kBandBytes = std::size_t{1} << 18;

std::size_t rows_per_band(const Image& image) {
  return std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, image.row_bytes()));
}

unsigned char* take_filtered_rows(unsigned char* data, int size, int* out_size, int /*level*/) {
  Band* band = current_band;
  if (band == nullptr || static_cast<std::size_t>(size) < band->skipped + band->size) {
    return nullptr;
  }
  std::memcpy(band->destination, data + band->skipped, band->size);
  band->taken = true;
  *out_size = 0;
  return static_cast<unsigned char*>(std::malloc(1));  // stb_image_write frees what it gets
}

void discard_png(void* /*context*/, void* /*data*/, int /*size*/) {}

}  // namespace
}  // namespace lightblend::tools

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBIW_ZLIB_COMPRESS lightblend::tools::take_filtered_rows
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace lightblend::tools {

void filter_png_rows(const Image& image, std::span<std::uint8_t> filtered) {
  const std::size_t band_rows = rows_per_band(image);
  const std::size_t height = static_cast<std::size_t>(image.height());
  const std::size_t bands = (height + band_rows - 1) / band_rows;
  const std::size_t filtered_row = 1 + image.row_bytes();
  std::atomic<bool> failed{false};
  for_each_in_parallel(bands, [&](std::size_t i) {
    const std::size_t first = i * band_rows;
    const std::size_t rows = std::min(band_rows, height - first);
    const std::size_t above = first > 0 ? 1 : 0;
    Band band = {filtered.data() + first * filtered_row, above * filtered_row, rows * filtered_row,
                 false};
    current_band = &band;
    stbi_write_png_to_func(discard_png, nullptr, image.width(), static_cast<int>(rows + above),
                           image.components(), image.row(static_cast<int>(first - above)),
                           static_cast<int>(image.row_bytes()));
    current_band = nullptr;
    if (!band.taken) {
      failed = true;
    }
  });
  if (failed) {
    throw std::bad_alloc();  // stb_image_write fails only when an allocation does
  }
}

std::uint64_t filtering_working_bytes(int width, int components) {
  // Each thread's call holds its band's filtered rows and a row of its own.
  const std::uint64_t row = 1 + std::uint64_t(width) * std::uint64_t(components);
  const std::uint64_t band = std::max<std::uint64_t>(row, kBandBytes) + 2 * row;
  return std::max(1u, std::thread::hardware_concurrency()) * 2 * band;
}

}  // namespace lightblend::tools
