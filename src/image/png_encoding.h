// PNG files written: the rows filtered as stb_image_write would choose, deflated by zlib in
// blocks, the chunks an image carries before its data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "buffer.h"
#include "image.h"
#include "parallel.h"
#include "status.h"

namespace lightblend::image {

// A chunk to write: its type and contents, wherever they are.
struct ChunkToWrite {
  std::array<char, 4> type{};
  std::span<const std::uint8_t> data;
};

// Whether a chunk is one an image carries into its PNG: pHYs, sRGB, gAMA, cHRM or iCCP.
bool is_carried_chunk(const char* type);

// The PNG of the view at 8 bits a channel, with the chunks before its data.
Status encode_png(const View& image, std::span<const ChunkToWrite> chunks, const Parallel& parallel,
                  Buffer& png);

// The most memory encode_png holds at one time for an image of this size, the image not counted
// and the file it returns counted: the filtered rows, and the filter's or the compressor's
// working memory.
std::uint64_t encoding_bytes(int width, int height, int components, bool packed,
                             const Parallel& parallel);

}  // namespace lightblend::image
