#include "zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "parallel.h"

namespace lightblend::tools {
namespace {

// The block size parallel gzip tools use: priming and flushing cost a few hundredths of a
// percent, and an image of a few hundred kilobytes already keeps several processors busy.
constexpr std::size_t kBlock = std::size_t{1} << 17;
constexpr std::size_t kWindow = std::size_t{1} << 15;

// deflate for one block as raw deflate data: the zlib header and checksum frame the whole.
struct Block {
  std::span<const std::uint8_t> input;
  std::span<const std::uint8_t> dictionary;  // the bytes just before the input
  bool last = false;
  std::vector<std::uint8_t> output;
  uLong adler = 0;
  bool failed = false;
};

void deflate_block(Block& block, int level) {
  z_stream stream{};
  // A raw stream (negative window bits) with the strategy PNG filters suit.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
    block.failed = true;
    return;
  }
  const uInt input_size = static_cast<uInt>(block.input.size());
  if (!block.dictionary.empty()) {
    deflateSetDictionary(&stream, block.dictionary.data(),
                         static_cast<uInt>(block.dictionary.size()));
  }
  // The bound covers the data; a sync flush ends it with at most an empty stored block more.
  block.output.resize(deflateBound(&stream, input_size) + 16);
  stream.next_in = const_cast<Bytef*>(block.input.data());
  stream.avail_in = input_size;
  stream.next_out = block.output.data();
  stream.avail_out = static_cast<uInt>(block.output.size());
  // A sync flush ends a block on a byte boundary with the final bit clear, so the blocks
  // concatenate into one valid deflate stream that the last block ends.
  const int result = deflate(&stream, block.last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool complete =
      block.last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
  block.output.resize(stream.total_out);
  deflateEnd(&stream);
  block.failed = !complete;
  block.adler = adler32(adler32(0, nullptr, 0), block.input.data(), input_size);
}

std::vector<Block> blocks_of(std::span<const std::uint8_t> data) {
  std::vector<Block> blocks;
  std::size_t start = 0;
  do {
    Block block;
    block.input = data.subspan(start, std::min(kBlock, data.size() - start));
    const std::size_t primed = std::min(kWindow, start);
    block.dictionary = data.subspan(start - primed, primed);
    start += block.input.size();
    block.last = start == data.size();
    blocks.push_back(std::move(block));
  } while (start < data.size());
  return blocks;
}

// CMF and FLG: deflate with a 32 KiB window, the level as zlib itself would note it, and the
// check bits that make the pair a multiple of 31.
void write_header(std::uint8_t* out, int level) {
  const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  out[0] = 0x78;
  const int flg = flevel << 6;
  out[1] = static_cast<std::uint8_t>(flg + (31 - (0x78 * 256 + flg) % 31) % 31);
}

}  // namespace

std::uint8_t* compress_zlib(std::span<const std::uint8_t> data, int level, std::size_t& size) {
  std::vector<Block> blocks = blocks_of(data);
  for_each_in_parallel(blocks.size(), [&](std::size_t i) { deflate_block(blocks[i], level); });
  std::size_t total = 2 + 4;
  uLong adler = adler32(0, nullptr, 0);
  for (const Block& block : blocks) {
    if (block.failed) {
      throw std::bad_alloc();  // zlib fails on a block only when it cannot allocate
    }
    total += block.output.size();
    adler = adler32_combine(adler, block.adler, static_cast<z_off_t>(block.input.size()));
  }
  auto* out = static_cast<std::uint8_t*>(std::malloc(total));
  if (out == nullptr) {
    throw std::bad_alloc();
  }
  write_header(out, level);
  std::size_t at = 2;
  for (Block& block : blocks) {
    std::memcpy(out + at, block.output.data(), block.output.size());
    at += block.output.size();
    std::vector<std::uint8_t>().swap(block.output);
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    out[at++] = static_cast<std::uint8_t>(adler >> shift);
  }
  size = total;
  return out;
}

std::size_t compress_zlib_working_bytes(std::size_t size) {
  // Every block's output at its bound, then the stream they are copied into.
  const std::size_t blocks = size / kBlock + 1;
  const std::size_t bound = compressBound(static_cast<uLong>(std::min(size, kBlock)));
  return 2 * (blocks * (bound + 16));
}

namespace {

// Where inflate writes: the caller's buffer until it is full, then a scratch buffer that is
// overwritten with whatever the stream holds beyond. Counted here, not by zlib, whose counter
// is 32 bits wide on Windows.
class InflateOutput {
 public:
  explicit InflateOutput(std::span<std::uint8_t> out) : out_(out) {}

  void point(z_stream& stream) {
    if (filled_ < out_.size()) {
      stream.next_out = out_.data() + filled_;
      stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out_.size() - filled_, UINT_MAX));
    } else {
      spare_.resize(std::size_t{1} << 16);
      stream.next_out = spare_.data();
      stream.avail_out = static_cast<uInt>(spare_.size());
    }
    room_ = stream.avail_out;
  }
  // Counts what the last inflate wrote; false if it wrote nothing.
  bool count(const z_stream& stream) {
    const std::size_t written = room_ - stream.avail_out;
    total_ += written;
    if (filled_ < out_.size()) {
      filled_ += written;
    }
    return written > 0;
  }
  std::uint64_t total() const { return total_; }

 private:
  std::span<std::uint8_t> out_;
  std::vector<std::uint8_t> spare_;
  std::size_t filled_ = 0;
  std::uint64_t total_ = 0;
  uInt room_ = 0;
};

// Which fault zlib's message names: the words of every zlib since 1.2 for a bad header and
// a wrong checksum; anything else is in the deflate data.
StreamFault data_fault(const char* message) {
  const std::string text = message != nullptr ? message : "";
  if (text == "incorrect header check" || text == "unknown compression method" ||
      text == "invalid window size") {
    return StreamFault::header;
  }
  return text == "incorrect data check" ? StreamFault::checksum : StreamFault::data;
}

}  // namespace

StreamCheck inflate_zlib_stream(const std::vector<std::span<const std::uint8_t>>& pieces,
                                std::span<std::uint8_t> out) {
  z_stream stream{};
  StreamCheck check;
  if (inflateInit(&stream) != Z_OK) {
    throw std::bad_alloc();
  }
  InflateOutput output(out);
  int result = Z_OK;
  for (const std::span<const std::uint8_t> piece : pieces) {
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    while (stream.avail_in > 0 && result == Z_OK) {
      output.point(stream);
      result = inflate(&stream, Z_NO_FLUSH);
      output.count(stream);
    }
    if (result != Z_OK) {
      break;
    }
  }
  // The input may end with output still pending in the window.
  while (result == Z_OK) {
    output.point(stream);
    result = inflate(&stream, Z_NO_FLUSH);
    if (!output.count(stream) && result == Z_OK) {
      break;
    }
  }
  check.inflated_size = output.total();
  if (result == Z_MEM_ERROR) {
    inflateEnd(&stream);
    throw std::bad_alloc();
  }
  if (result == Z_OK || result == Z_BUF_ERROR) {
    check.fault = StreamFault::truncated;
  } else if (result != Z_STREAM_END) {
    check.fault = data_fault(stream.msg);
  }
  inflateEnd(&stream);
  return check;
}

}  // namespace lightblend::tools
