#include "zlib_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace lightblend::image {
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
  Buffer output;
  uLong adler = 0;
};

Status deflate_block(Block& block, int level) {
  z_stream stream{};
  // A raw stream (negative window bits) with the strategy PNG filters suit.
  const int started = deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_FILTERED);
  if (started != Z_OK) {
    return out_of_memory();  // the one way deflateInit2 fails with these settings
  }
  const uInt input_size = static_cast<uInt>(block.input.size());
  if (!block.dictionary.empty()) {
    deflateSetDictionary(&stream, block.dictionary.data(),
                         static_cast<uInt>(block.dictionary.size()));
  }
  // The bound covers the data; a sync flush ends it with at most an empty stored block more.
  Status allocated = block.output.allocate(deflateBound(&stream, input_size) + 16);
  if (!allocated.ok()) {
    deflateEnd(&stream);
    return allocated;
  }
  stream.next_in = const_cast<Bytef*>(block.input.data());
  stream.avail_in = input_size;
  stream.next_out = block.output.data();
  stream.avail_out = static_cast<uInt>(block.output.size());
  // A sync flush ends a block on a byte boundary with the final bit clear, so the blocks
  // concatenate into one valid deflate stream that the last block ends.
  const int result = deflate(&stream, block.last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool complete =
      block.last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
  block.output.shrink(stream.total_out);
  deflateEnd(&stream);
  block.adler = adler32(adler32(0, nullptr, 0), block.input.data(), input_size);
  // zlib fails on a block only when it cannot allocate.
  return complete ? Status() : out_of_memory();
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

Status compress_zlib(std::span<const std::uint8_t> data, int level, const Parallel& parallel,
                     Buffer& out) {
  std::vector<Block> blocks = blocks_of(data);
  LIGHTBLEND_TRY(parallel.for_each(blocks.size(),
                                   [&](std::size_t i) { return deflate_block(blocks[i], level); }));
  std::size_t total = 2 + 4;
  uLong adler = adler32(0, nullptr, 0);
  for (const Block& block : blocks) {
    total += block.output.size();
    adler = adler32_combine(adler, block.adler, static_cast<z_off_t>(block.input.size()));
  }
  LIGHTBLEND_TRY(out.allocate(total));
  write_header(out.data(), level);
  std::size_t at = 2;
  for (Block& block : blocks) {
    std::memcpy(out.data() + at, block.output.data(), block.output.size());
    at += block.output.size();
    block.output = Buffer();
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.data()[at++] = static_cast<std::uint8_t>(adler >> shift);
  }
  return {};
}

std::uint64_t compress_zlib_working_bytes(std::uint64_t size) {
  // Every block's output at its bound, then the stream they are copied into.
  const std::uint64_t blocks = size / kBlock + 1;
  const std::uint64_t bound =
      compressBound(static_cast<uLong>(std::min<std::uint64_t>(size, kBlock)));
  return 2 * (blocks * (bound + 16));
}

InflatingStream::InflatingStream(const std::vector<std::span<const std::uint8_t>>& pieces)
    : pieces_(pieces) {}

InflatingStream::~InflatingStream() {
  if (started_) {
    inflateEnd(&stream_);
  }
}

Status InflatingStream::start() {
  if (inflateInit(&stream_) != Z_OK) {
    return ::lightblend::image::out_of_memory();
  }
  started_ = true;
  return {};
}

// The next piece with bytes in it, if there is one.
bool InflatingStream::feed() {
  while (next_piece_ < pieces_.size()) {
    const std::span<const std::uint8_t> piece = pieces_[next_piece_++];
    if (!piece.empty()) {
      stream_.next_in = const_cast<Bytef*>(piece.data());
      stream_.avail_in = static_cast<uInt>(piece.size());
      return true;
    }
  }
  return false;
}

std::size_t InflatingStream::read(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size() && result_ == Z_OK) {
    // Once the input is all given, inflate may still hold output in its window.
    const bool input_left = stream_.avail_in > 0 || feed();
    stream_.next_out = out.data() + filled;
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - filled, UINT_MAX));
    const uInt room = stream_.avail_out;
    result_ = inflate(&stream_, Z_NO_FLUSH);
    const std::size_t written = room - stream_.avail_out;
    filled += written;
    inflated_ += written;
    if (written == 0 && !input_left && result_ == Z_OK) {
      result_ = Z_BUF_ERROR;  // all input given, and the stream wants more
    }
  }
  return filled;
}

void InflatingStream::finish(std::span<std::uint8_t> scratch) {
  while (result_ == Z_OK) {
    read(scratch);
  }
}

StreamFault InflatingStream::fault() const {
  switch (result_) {
    case Z_STREAM_END:
      return StreamFault::none;
    case Z_OK:
    case Z_BUF_ERROR:
      return StreamFault::truncated;
    default:
      return data_fault(stream_.msg);
  }
}

}  // namespace lightblend::image
