#include "png_encoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "png_filtering.h"
#include "zlib_stream.h"

namespace lightblend::image {
namespace {

// Chosen by measurement (scripts/compare-imagemagick's pairs): with the filtered strategy, level
// 5 makes 4000x3000 files within 0.3% of level 6's in 60% of the deflate time, and the demo's
// within 3.5%; level 4 is 10% faster again but makes the demo's 6% larger than level 6.
constexpr int kLevel = 5;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Writes into a buffer sized for it beforehand.
class Writer {
 public:
  explicit Writer(std::uint8_t* at) : at_(at) {}
  void bytes(const void* data, std::size_t size) {
    if (size > 0) {
      std::memcpy(at_, data, size);
      at_ += size;
    }
  }
  void big_endian(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      *at_++ = static_cast<std::uint8_t>(value >> shift);
    }
  }
  void chunk(const char* type, std::span<const std::uint8_t> data) {
    big_endian(static_cast<std::uint32_t>(data.size()));
    bytes(type, 4);
    bytes(data.data(), data.size());
    // crc32 of a null buffer is its starting value, not the running one: an empty chunk adds
    // nothing.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) {
      crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    }
    big_endian(static_cast<std::uint32_t>(crc));
  }
  std::uint8_t* at() const { return at_; }

 private:
  std::uint8_t* at_;
};

constexpr std::size_t kLargestChunk = std::size_t{1} << 30;

// The file around the compressed rows: signature, header, the chunks the image carries from
// its file (all of which come before the data), the data in chunks, end.
Status png_file(const View& image, std::span<const ChunkToWrite> chunks,
                std::span<const std::uint8_t> zlib, Buffer& png) {
  static constexpr std::uint8_t kColourTypes[5] = {0, 0, 4, 2, 6};
  std::uint64_t size =
      kSignature.size() + 25 + zlib.size() + 12 * (zlib.size() / kLargestChunk + 1) + 12;
  for (const ChunkToWrite& chunk : chunks) {
    size += 12 + chunk.data.size();
  }
  LIGHTBLEND_TRY(png.allocate(size));
  Writer out(png.data());
  out.bytes(kSignature.data(), kSignature.size());
  std::uint8_t header[13];
  Writer fields(header);
  fields.big_endian(static_cast<std::uint32_t>(image.width));
  fields.big_endian(static_cast<std::uint32_t>(image.height));
  const std::uint8_t layout[5] = {8, kColourTypes[image.components], 0, 0, 0};
  fields.bytes(layout, sizeof layout);
  out.chunk("IHDR", header);
  for (const ChunkToWrite& chunk : chunks) {
    out.chunk(chunk.type.data(), chunk.data);
  }
  do {
    const std::size_t piece = std::min(zlib.size(), kLargestChunk);
    out.chunk("IDAT", zlib.first(piece));
    zlib = zlib.subspan(piece);
  } while (!zlib.empty());
  out.chunk("IEND", {});
  png.shrink(static_cast<std::size_t>(out.at() - png.data()));
  return {};
}

}  // namespace

bool is_carried_chunk(const char* type) {
  for (const char* kept : {"pHYs", "sRGB", "gAMA", "cHRM", "iCCP"}) {
    if (std::memcmp(type, kept, 4) == 0) {
      return true;
    }
  }
  return false;
}

std::uint64_t encoding_bytes(int width, int height, int components, bool packed,
                             const Parallel& parallel) {
  const std::uint64_t filtered = filtered_png_size(width, height, components);
  // The filtered rows with the filter's or the compressor's working memory; then the
  // compressed stream and the file made of it, which compress_zlib's count already covers.
  return filtered + std::max(filtering_working_bytes(width, components, packed, parallel),
                             compress_zlib_working_bytes(filtered));
}

Status encode_png(const View& image, std::span<const ChunkToWrite> chunks, const Parallel& parallel,
                  Buffer& png) {
  Buffer zlib;
  {
    Buffer filtered;
    LIGHTBLEND_TRY(
        filtered.allocate(filtered_png_size(image.width, image.height, image.components)));
    LIGHTBLEND_TRY(filter_png_rows(image, filtered.bytes(), parallel));
    LIGHTBLEND_TRY(compress_zlib(filtered.bytes(), kLevel, parallel, zlib));
  }
  return png_file(image, chunks, zlib.bytes(), png);
}

}  // namespace lightblend::image
