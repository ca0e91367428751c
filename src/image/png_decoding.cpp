/*
 * Turns the compressed IDAT data of a PNG into packed 8-bit pixels with the number of components
 * the caller asks for. Rows move from the zlib stream into one shared buffer, are unfiltered there
 * in place, and are then spread by an Expansion into their positions in the image, pass by pass.
 * Filtering makes each row depend on the one above, so rows must be handled in order within a
 * pass. Row types and palette indices are judged only after the stream has been finished and
 * checked, and the file's chunks are attached last, so an image whose decoding failed may hold
 * partly written pixels.
 */
#include "png_decoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "zlib_stream.h"

namespace lightblend::image {
namespace {

// Rows are inflated in blocks of about this many bytes, so that a narrow image does not cost a
// call into zlib per row; a longer row is a block of its own.
constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 16;

// Every row of any pass, the row before the block's first included.
std::uint64_t largest_row(const PngFile& file) {
  std::uint64_t largest = 0;
  // Passes can differ in width, and one buffer serves them all, so the widest sets its size.
  for (const Pass& pass : passes_of(file.format())) {
    largest =
        std::max(largest, filtered_row_bytes(pass.width, file.samples() * file.format().bit_depth));
  }
  return largest;
}

// Room for the row before the block plus a block that holds at least one row. A row of 301 bytes
// gives 301 + 65536 = 65837, and one of 100001 bytes gives 200002, exactly two rows.
std::uint64_t block_capacity(std::uint64_t row) { return row + std::max(row, kBlockBytes); }

// Reverses a row's filter in place, given the row above it as unfiltered (all zeros above the
// first row of a pass); `step` is the bytes of a pixel, at least 1.
void unfilter(std::uint8_t* row, const std::uint8_t* above, std::size_t length, std::size_t step,
              int filter) {
  // A row can be shorter than one pixel step; the bound keeps the loops for the first pixel within
  // it.
  const std::size_t first = std::min(step, length);
  switch (filter) {
    case 1:  // sub
      // Runs forwards because the byte one step to the left must already be unfiltered when it is
      // added. The cast keeps the sum modulo 256, as the filters are defined.
      for (std::size_t i = step; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
      }
      break;
    case 2:  // up
      for (std::size_t i = 0; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      }
      break;
    case 3:  // average
      for (std::size_t i = 0; i < first; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
      }
      for (std::size_t i = step; i < length; ++i) {
        // The sum is taken as int, so its ninth bit survives the halving: 200 and 100 give 150.
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - step] + above[i]) >> 1));
      }
      break;
    case 4:  // Paeth: with nothing to the left, the predictor is the byte above
      for (std::size_t i = 0; i < first; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      }
      for (std::size_t i = step; i < length; ++i) {
        const int a = row[i - step];
        const int b = above[i];
        const int c = above[i - step];
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        // Ties go to the left byte, then the one above, then the one above left; another order
        // would decode differently from what the encoder filtered. With a = 100, b = 120 and c =
        // 110, the distances are 10, 10 and 0, so c is the predictor.
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = static_cast<std::uint8_t>(row[i] + predictor);
      }
      break;
    default:  // none
      break;
  }
}

// One unfiltered row's samples as pixels of the image: at 8 bits, in the layout asked for.
class Expansion {
 public:
  // Keeps a reference to the format, which must outlive this object.
  Expansion(const PngFormat& format, int samples, int components)
      : format_(format),
        samples_(samples),
        depth_(format.bit_depth),
        components_(components),
        keyed_(format.transparent.has_value()) {
    if (keyed_) {
      // Below 16 bits only the chunk's low byte can be a sample.
      for (int k = 0; k < 3; ++k) {
        key_[k] = depth_ == 16 ? (*format.transparent)[k] : (*format.transparent)[k] & 255;
      }
    }
    // Samples below 8 bits spread over 0 to 255; palette indices stay indices.
    scale_ = format.colour_type == 3 || depth_ >= 8 ? 1 : 255 / ((1 << depth_) - 1);
  }

  // `count` pixels from `samples`, each written `step` bytes after the last from `out` on.
  void expand(const std::uint8_t* samples, std::uint64_t count, std::uint8_t* out,
              std::size_t step) {
    // A plain copy is right only when samples already are the pixels wanted and lie side by side.
    // In a pass that skips columns, step exceeds the component count and pixels are placed one at
    // a time.
    if (depth_ == 8 && !keyed_ && format_.colour_type != 3 && components_ == samples_ &&
        step == static_cast<std::size_t>(components_)) {
      std::memcpy(out, samples, static_cast<std::size_t>(count) * step);
      return;
    }
    switch (format_.colour_type) {
      case 0:
        return grey(samples, count, out, step);
      case 2:
        return colour(samples, count, out, step);
      case 3:
        return indexed(samples, count, out, step);
      case 4:
        return grey_alpha(samples, count, out, step);
      default:
        return colour_alpha(samples, count, out, step);
    }
  }

  // The largest palette index any pixel so far has used.
  int largest_index() const { return largest_index_; }

 private:
  unsigned sample(const std::uint8_t* row, std::uint64_t index) const {
    switch (depth_) {
      case 8:
        return row[index];
      case 16:
        // PNG stores the high byte first.
        return static_cast<unsigned>(row[2 * index] << 8 | row[2 * index + 1]);
      default: {
        const std::uint64_t bit = index * static_cast<std::uint64_t>(depth_);
        // Samples are packed from the high bits down. At 2 bits, index 5 starts at bit 10: byte 1,
        // shifted right by 8 - 2 - 2 = 4 and masked with 3.
        return (row[bit >> 3] >> (8 - depth_ - static_cast<int>(bit & 7))) & ((1u << depth_) - 1);
      }
    }
  }
  // Sixteen bits are cut to the high byte, not rounded: 0x12FF becomes 0x12.
  std::uint8_t eight_bits(unsigned sample) const {
    return static_cast<std::uint8_t>(depth_ == 16 ? sample >> 8 : sample * scale_);
  }

  void put_grey(std::uint8_t* out, std::uint8_t value, std::uint8_t alpha) const {
    switch (components_) {
      case 1:
        out[0] = value;
        break;
      case 2:
        out[0] = value, out[1] = alpha;
        break;
      case 3:
        out[0] = out[1] = out[2] = value;
        break;
      default:
        out[0] = out[1] = out[2] = value, out[3] = alpha;
    }
  }
  // Writes three bytes whatever components_ is, so colour and palette images need 3 or 4
  // components; decodes_to states that rule for colour.
  void put_colour(std::uint8_t* out, const std::uint8_t* rgb, std::uint8_t alpha) const {
    out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
    if (components_ == 4) {
      out[3] = alpha;
    }
  }

  void grey(const std::uint8_t* row, std::uint64_t count, std::uint8_t* out, std::size_t step) {
    for (std::uint64_t i = 0; i < count; ++i, out += step) {
      const unsigned s = sample(row, i);
      // The key is compared with the raw sample, before reduction to 8 bits; otherwise a key of
      // 0x1234 would also make 0x12FF transparent.
      put_grey(out, eight_bits(s), keyed_ && s == key_[0] ? 0 : 255);
    }
  }
  void grey_alpha(const std::uint8_t* row, std::uint64_t count, std::uint8_t* out,
                  std::size_t step) {
    for (std::uint64_t i = 0; i < count; ++i, out += step) {
      put_grey(out, eight_bits(sample(row, 2 * i)), eight_bits(sample(row, 2 * i + 1)));
    }
  }
  void colour(const std::uint8_t* row, std::uint64_t count, std::uint8_t* out, std::size_t step) {
    for (std::uint64_t i = 0; i < count; ++i, out += step) {
      std::uint8_t rgb[3];
      // Without a key this starts false and every pixel is opaque; with one, all three samples
      // must match.
      bool transparent = keyed_;
      for (int k = 0; k < 3; ++k) {
        const unsigned s = sample(row, 3 * i + static_cast<std::uint64_t>(k));
        rgb[k] = eight_bits(s);
        transparent = transparent && s == key_[k];
      }
      put_colour(out, rgb, transparent ? 0 : 255);
    }
  }
  void colour_alpha(const std::uint8_t* row, std::uint64_t count, std::uint8_t* out,
                    std::size_t step) {
    for (std::uint64_t i = 0; i < count; ++i, out += step) {
      std::uint8_t rgba[4];
      for (int k = 0; k < 4; ++k) {
        rgba[k] = eight_bits(sample(row, 4 * i + static_cast<std::uint64_t>(k)));
      }
      put_colour(out, rgba, rgba[3]);
    }
  }
  void indexed(const std::uint8_t* row, std::uint64_t count, std::uint8_t* out, std::size_t step) {
    for (std::uint64_t i = 0; i < count; ++i, out += step) {
      const unsigned index = sample(row, i);
      // An index past the palette is only recorded here, and decode_png refuses it at the end. The
      // lookup below comes first, so the palette must hold four bytes for every index the depth
      // can express, 1024 at 8 bits.
      largest_index_ = std::max(largest_index_, static_cast<int>(index));
      const std::uint8_t* entry = format_.palette.data() + 4 * index;
      put_colour(out, entry, entry[3]);
    }
  }

  const PngFormat& format_;
  int samples_;
  int depth_;
  int components_;
  bool keyed_;
  unsigned key_[3] = {};
  unsigned scale_ = 1;
  int largest_index_ = 0;
};

Status corrupt(const PngFile& file, const std::string& what) {
  return Status::fail(Code::file, "corrupt: " + what, file.subject());
}

Status stream_fault(const PngFile& file, StreamFault fault) {
  switch (fault) {
    case StreamFault::truncated:
      return Status::fail(Code::file, "truncated: its IDAT data ends before its zlib stream does",
                          file.subject());
    case StreamFault::header:
      return corrupt(file, "its IDAT data does not start with a zlib header");
    case StreamFault::checksum:
      return corrupt(file, "the checksum of its IDAT data is wrong");
    case StreamFault::data:
      return corrupt(file, "its IDAT data is not a valid deflate stream");
    case StreamFault::none:
      break;
  }
  return {};
}

// Appends to the chunks the image already has, which allocate does not clear.
Status keep_chunks(const PngFile& file, int components, Image& image) {
  for (const KeptChunk& kept : file.kept_chunks(components)) {
    Chunk chunk;
    chunk.type = kept.type;
    LIGHTBLEND_TRY(chunk.data.assign(kept.data));
    image.chunks().push_back(std::move(chunk));
  }
  return {};
}

}  // namespace

// Components may be added but not lost: grey with alpha goes to 2 or 4, colour to 3 or 4, plain
// grey to any count.
bool decodes_to(int own_components, int components) {
  return components >= 1 && components <= 4 &&
         (!has_alpha(own_components) || has_alpha(components)) &&
         (!is_colour(own_components) || is_colour(components));
}

// Mirrors the two allocations decode_png makes itself, pixels and row buffer, and must change with
// them. Kept chunks are not counted.
std::uint64_t decoding_bytes(const PngFile& file, int components) {
  return byte_count(static_cast<std::uint64_t>(file.width()),
                    static_cast<std::uint64_t>(file.height()), components) +
         block_capacity(largest_row(file));
}

// Each buffer is held to the limit separately, not their sum.
bool decodable(const PngFile& file, int components) {
  return byte_count(static_cast<std::uint64_t>(file.width()),
                    static_cast<std::uint64_t>(file.height()),
                    components) <= kLargestDecoderBuffer &&
         block_capacity(largest_row(file)) <= kLargestDecoderBuffer;
}

// Rows go through one after another as they inflate: unfiltered against the row before, then
// expanded into the image. The faults are reported in the order the file's parts come: the
// stream, its length, the rows' filter types, the palette indices.
Status decode_png(const PngFile& file, int components, Image& image) {
  const PngFormat& format = file.format();
  LIGHTBLEND_TRY(image.allocate(format.width, format.height, components));
  const int bits = file.samples() * format.bit_depth;
  // Filters work on whole bytes, so pixels below 8 bits use a step of 1; 16-bit colour uses 6.
  const std::size_t pixel_bytes = static_cast<std::size_t>(std::max(1, bits / 8));
  const std::uint64_t capacity = block_capacity(largest_row(file));
  Buffer rows;
  LIGHTBLEND_TRY(rows.allocate(capacity));
  InflatingStream stream(file.image_data());
  LIGHTBLEND_TRY(stream.start());
  Expansion expansion(format, file.samples(), components);
  std::optional<int> bad_filter;
  bool ended = false;
  for (const Pass& pass : passes_of(format)) {
    const std::size_t row_bytes = static_cast<std::size_t>(filtered_row_bytes(pass.width, bits));
    // Narrower passes fit more rows into the same buffer. With a capacity of 65837 and rows of 301
    // bytes, 217 fit after the one kept above.
    const std::uint64_t per_block = std::max<std::uint64_t>(1, (capacity - row_bytes) / row_bytes);
    std::uint8_t* const above = rows.data();  // the row before the block
    std::uint8_t* const block = rows.data() + row_bytes;
    // Each pass is filtered as an image of its own, so the last row of the previous pass must not
    // show through.
    std::memset(above, 0, row_bytes);
    const std::size_t step =
        static_cast<std::size_t>(pass.dx) * static_cast<std::size_t>(components);
    for (std::uint64_t y = 0; y < pass.height && !ended && !bad_filter;) {
      const std::uint64_t count = std::min(per_block, pass.height - y);
      const std::size_t wanted = static_cast<std::size_t>(count) * row_bytes;
      const std::size_t got = stream.read({block, wanted});
      // Only complete rows are expanded; a partial one at the end of a short read is dropped.
      for (std::size_t r = 0; r < got / row_bytes; ++r) {
        std::uint8_t* row = block + r * row_bytes;
        if (row[0] > 4) {
          // Noted rather than returned, because a fault in the stream or its length takes
          // precedence and is known only after finish.
          bad_filter = row[0];
          break;
        }
        const std::uint8_t* previous = r == 0 ? above : row - row_bytes;
        unfilter(row + 1, previous + 1, row_bytes - 1, pixel_bytes, row[0]);
        // Maps a row of the pass to its row in the image: with y0 = 4 and dy = 8, rows 0, 1 and 2
        // land on 4, 12 and 20.
        const std::uint64_t image_y = static_cast<std::uint64_t>(pass.y0) + (y + r) * pass.dy;
        expansion.expand(
            row + 1, pass.width,
            image.row(static_cast<int>(image_y)) +
                static_cast<std::size_t>(pass.x0) * static_cast<std::size_t>(components),
            step);
      }
      ended = got < wanted;
      if (!ended && !bad_filter) {
        // Saves the last row, already unfiltered, before the next read overwrites the block.
        std::memcpy(above, block + wanted - row_bytes, row_bytes);
      }
      y += count;
    }
    if (ended || bad_filter) {
      break;
    }
  }
  stream.finish(rows.bytes());
  if (stream.ran_out_of_memory()) {
    return out_of_memory();
  }
  LIGHTBLEND_TRY(stream_fault(file, stream.fault()));
  // Only a shortfall is refused; surplus data passes this check.
  if (stream.inflated() < inflated_size(file)) {
    return corrupt(file, "its IDAT data holds less than the image");
  }
  if (bad_filter) {
    return corrupt(file, "a row of its IDAT data has filter type " + std::to_string(*bad_filter) +
                             ", which PNG does not define");
  }
  // Indices count from 0, so with 16 entries 15 is accepted and 16 is refused.
  if (format.colour_type == 3 && expansion.largest_index() >= format.palette_entries) {
    return corrupt(file, "its pixels use palette entry " +
                             std::to_string(expansion.largest_index()) +
                             ", but its PLTE chunk has " + std::to_string(format.palette_entries) +
                             " entries");
  }
  return keep_chunks(file, components, image);
}

}  // namespace lightblend::image
