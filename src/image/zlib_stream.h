// zlib streams, the compressed form of a PNG's image data: made in parallel, read row by row and
// checked whole.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "buffer.h"
#include "parallel.h"
#include "status.h"

namespace lightblend::image {

// `data` as one zlib stream, compressed by zlib in blocks of a fixed size, the blocks on the
// threads of `parallel`. Each block is primed with the 32 KiB before it, so the result is hardly
// larger than one deflate over the whole, and it is the same bytes whatever the number of
// threads.
Status compress_zlib(std::span<const std::uint8_t> data, int level, const Parallel& parallel,
                     Buffer& out);

// The most compress_zlib may hold while it works on `size` bytes, the input not counted.
std::uint64_t compress_zlib_working_bytes(std::uint64_t size);

// What is wrong with a stream: it ends early, its two-byte header is not a zlib header, its
// Adler-32 checksum does not match what it inflates to, or its deflate data is invalid.
enum class StreamFault { none, truncated, header, checksum, data };

// A zlib stream given in pieces (the IDAT chunks' data), inflated as its reader asks for bytes.
// Every block, the stream's end and its Adler-32 checksum are verified: a reader that has what
// it wants reads the rest with finish().
class InflatingStream {
 public:
  explicit InflatingStream(const std::vector<std::span<const std::uint8_t>>& pieces);
  InflatingStream(const InflatingStream&) = delete;
  InflatingStream& operator=(const InflatingStream&) = delete;
  ~InflatingStream();

  // Fails only where zlib cannot have memory for its state.
  Status start();
  // Fills `out` as far as the stream goes and returns the bytes written: all of them, unless the
  // stream ends or fails first.
  std::size_t read(std::span<std::uint8_t> out);
  // Inflates what the stream holds after the bytes read, into `scratch`, to its end.
  void finish(std::span<std::uint8_t> scratch);

  // After finish(), or once read() has come short.
  StreamFault fault() const;
  bool ran_out_of_memory() const { return result_ == Z_MEM_ERROR; }
  // Every byte the stream inflated to, counted here rather than by zlib, whose counter is 32 bits
  // wide on Windows.
  std::uint64_t inflated() const { return inflated_; }

 private:
  bool feed();

  const std::vector<std::span<const std::uint8_t>>& pieces_;
  std::size_t next_piece_ = 0;
  z_stream stream_{};
  bool started_ = false;
  int result_ = Z_OK;
  std::uint64_t inflated_ = 0;
};

}  // namespace lightblend::image
