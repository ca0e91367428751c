// zlib streams, the compressed form of a PNG's image data: made in parallel, checked whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lightblend::tools {

// `data` as one zlib stream, compressed by zlib in blocks of a fixed size on every processor
// the machine has. Each block is primed with the 32 KiB before it, so the result is hardly
// larger than one deflate over the whole, and it is the same bytes on every machine whatever
// the number of processors. The buffer comes from std::malloc.
std::uint8_t* compress_zlib(std::span<const std::uint8_t> data, int level, std::size_t& size);

// The most compress_zlib may hold while it works on `size` bytes, the input not counted.
std::size_t compress_zlib_working_bytes(std::size_t size);

// What is wrong with a stream: it ends early, its two-byte header is not a zlib header, its
// Adler-32 checksum does not match what it inflates to, or its deflate data is invalid.
enum class StreamFault { none, truncated, header, checksum, data };

struct StreamCheck {
  StreamFault fault = StreamFault::none;
  std::uint64_t inflated_size = 0;
};

// Inflates a zlib stream given in pieces into `out`, and whatever it holds past that into a
// scratch buffer, so that every block, the stream's end and its Adler-32 checksum are verified
// in the one pass that yields the data. Throws std::bad_alloc if zlib cannot allocate.
StreamCheck inflate_zlib_stream(const std::vector<std::span<const std::uint8_t>>& pieces,
                                std::span<std::uint8_t> out);

}  // namespace lightblend::tools
