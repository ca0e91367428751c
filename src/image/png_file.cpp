/*
 * Checks a PNG held in memory and records what its chunks say, without inflating any pixel data.
 * PngFile::parse clears the object, tests the signature and hands over to check_chunks, which
 * walks the chunks once and passes the header, palette and transparency to readers that fill
 * format_. Image data and carried chunks are stored as spans into the caller's bytes, not copies.
 * The sample and component counts are set only after IEND is reached, so they mean something only
 * once parse has succeeded. From the finished format, passes_of and inflated_size work out how the
 * inflated stream is laid out.
 */
#include "png_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "text.h"

namespace lightblend::image {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian(const std::uint8_t* bytes) {
  // Each byte is widened before its shift, because a plain uint8_t would become a signed int and a
  // high first byte would reach the sign bit. The caller must have four readable bytes: 00 00 01
  // 2C gives 300.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

bool starts_with_signature(std::span<const std::uint8_t> bytes) {
  // The size is tested first because std::equal reads eight bytes. check_chunks relies on this
  // test when it steps past the signature.
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

// Every valid chunk type is four letters.
bool is_chunk_type(const std::uint8_t* type) {
  return std::all_of(type, type + 4, [](std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// A chunk's type as text when it is a valid one.
std::string chunk_name(const std::uint8_t* type) {
  // Messages may name a chunk before its CRC has been checked, so the type can be any four bytes;
  // only letters are put into the text.
  return is_chunk_type(type) ? std::string(type, type + 4) + " chunk" : "a chunk";
}

bool is(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Bit depths each colour type allows.
bool valid_depth(int colour_type, int depth) {
  switch (colour_type) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

bool is_kept(const std::uint8_t* type) {
  return is(type, "pHYs") || is(type, "sRGB") || is(type, "gAMA") || is(type, "cHRM") ||
         is(type, "iCCP");
}

// The fifth bit of a chunk type's first letter: clear for a chunk a decoder must understand.
bool is_critical(const std::uint8_t* type) { return (type[0] & 0x20) == 0; }

// zlib counts a buffer's bytes in 32 bits; a chunk holds at most 2^31 - 1.
std::uint32_t crc_of(const std::uint8_t* bytes, std::uint32_t size) {
  return static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(size)));
}

}  // namespace

Status PngFile::corrupt(const std::string& what) const {
  return Status::fail(Code::file, "corrupt: " + what, subject_);
}

Status PngFile::truncated(const std::string& what) const {
  return Status::fail(Code::file, "truncated: " + what, subject_);
}

Status PngFile::parse(Subject subject, std::span<const std::uint8_t> bytes, PngFile& file) {
  // A reused object would otherwise keep the chunks and palette of the file before, since the walk
  // appends to its lists.
  file = PngFile();
  file.subject_ = std::move(subject);
  file.bytes_ = bytes;
  if (!starts_with_signature(bytes)) {
    return Status::fail(Code::file, "not a PNG file", file.subject_);
  }
  return file.check_chunks();
}

// Walks the chunks from the signature to IEND: every CRC must match, the file must hold each
// chunk whole, and the chunks the pixels depend on must be as the PNG rules allow.
Status PngFile::check_chunks() {
  const std::uint8_t* const end = bytes_.data() + bytes_.size();
  const std::uint8_t* at = bytes_.data() + kSignature.size();
  bool header_seen = false;
  bool srgb = false;
  for (;;) {
    // Length and type take eight bytes, so both can be read after this. A file that stops exactly
    // at a chunk's end without IEND also ends up here.
    if (end - at < 8) {
      return truncated("the file ends before its IEND chunk");
    }
    const std::uint32_t length = big_endian(at);
    const std::uint8_t* type = at + 4;
    const std::uint8_t* data = at + 8;
    // This limit also keeps length + 4 below from wrapping in 32 bits.
    if (length > 0x7FFFFFFFu) {
      return corrupt(chunk_name(type) + " has an impossible length");
    }
    // The 4 is the CRC after the contents. Once this passes, the contents and CRC can be read
    // without further bounds checks.
    if (static_cast<std::uint64_t>(end - data) < std::uint64_t{length} + 4) {
      return truncated("the file ends inside its " + chunk_name(type));
    }
    // The CRC covers the type and the contents but not the length field, hence the start at type
    // and the 4 extra bytes.
    if (crc_of(type, length + 4) != big_endian(data + length)) {
      return corrupt("the CRC of its " + chunk_name(type) + " is wrong");
    }
    const std::span<const std::uint8_t> contents(data, length);
    // With IHDR forced to be first, the branches below can rely on format_ holding a valid colour
    // type.
    if (!header_seen) {
      if (!is(type, "IHDR") || length != 13) {
        return corrupt("it does not start with an IHDR chunk");
      }
      LIGHTBLEND_TRY(read_header(contents));
      header_seen = true;
    } else if (is(type, "IHDR")) {
      return corrupt("it has a second IHDR chunk");
    } else if (is(type, "IDAT")) {
      if (format_.colour_type == 3 && format_.palette_entries == 0) {
        return corrupt("its IDAT chunk comes before any PLTE chunk");
      }
      image_data_.push_back(contents);
    } else if (is(type, "PLTE")) {
      LIGHTBLEND_TRY(read_palette(contents));
    } else if (is(type, "tRNS")) {
      if (!image_data_.empty()) {
        return corrupt("its tRNS chunk comes after its IDAT chunk");
      }
      LIGHTBLEND_TRY(read_transparency(contents));
    } else if (is(type, "IEND")) {
      break;
    } else if (!is_chunk_type(type)) {
      return corrupt("it has a chunk whose type is not four letters");
    } else if (is_critical(type)) {
      // An unknown ancillary chunk falls through all the branches and is skipped, its CRC already
      // checked.
      return corrupt("its " + chunk_name(type) + " is critical and unknown");
    } else if (is_kept(type)) {
      KeptChunk kept;
      std::copy(type, type + 4, kept.type.begin());
      kept.data = contents;
      kept_.push_back(kept);
      colour_profile_ = colour_profile_ || is(type, "iCCP");
      srgb = srgb || is(type, "sRGB");
      if (is(type, "gAMA") && length == 4) {
        gamma_ = big_endian(data);
      }
    }
    at = data + length + 4;
  }
  if (image_data_.empty()) {
    return corrupt("it has no IDAT chunk");
  }
  // An sRGB chunk overrides gAMA; a gamma near sRGB's own (1/2.2) changes nothing visible.
  if (srgb || (gamma_ && *gamma_ >= 45000 && *gamma_ <= 46000)) {
    gamma_.reset();
  }
  // Indexed by colour type; 1 and 5 do not exist, and valid_depth has already refused them.
  static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
  const int colour_type = format_.colour_type;
  samples_ = kSamples[colour_type];
  const bool transparency = format_.palette_alpha || format_.transparent.has_value();
  // A palette image with tRNS gives 3 + 1 = 4, a grey one 1 + 1 = 2. Types 4 and 6 cannot have
  // tRNS, so the sum never passes 4.
  components_ = (colour_type == 3 ? 3 : samples_) + (transparency ? 1 : 0);
  return {};
}

Status PngFile::read_header(std::span<const std::uint8_t> data) {
  const std::uint32_t width = big_endian(data.data());
  const std::uint32_t height = big_endian(data.data() + 4);
  format_.bit_depth = data[8];
  format_.colour_type = data[9];
  format_.interlaced = data[12] == 1;
  // The size limits make the casts to int below lossless.
  if (width == 0 || width > 0x7FFFFFFFu || height == 0 || height > 0x7FFFFFFFu ||
      !valid_depth(format_.colour_type, format_.bit_depth) || data[10] != 0 || data[11] != 0 ||
      data[12] > 1) {
    return corrupt("its IHDR chunk describes no valid image");
  }
  format_.width = static_cast<int>(width);
  format_.height = static_cast<int>(height);
  return {};
}

// A palette image's colours; a colour image may suggest a palette, which decoding ignores, and
// a grey image may not have one.
Status PngFile::read_palette(std::span<const std::uint8_t> data) {
  const int colour_type = format_.colour_type;
  if (colour_type == 0 || colour_type == 4) {
    return corrupt("it has a PLTE chunk, which a grey image may not have");
  }
  if (data.empty() || data.size() > 3 * 256 || data.size() % 3 != 0) {
    return corrupt("its PLTE chunk holds " + std::to_string(data.size()) +
                   " bytes, not 1 to 256 entries of 3");
  }
  if (colour_type != 3) {
    return {};
  }
  if (format_.palette_entries > 0) {
    return corrupt("it has a second PLTE chunk");
  }
  format_.palette_entries = static_cast<int>(data.size() / 3);
  // Entries go from 3 bytes to 4: entry 2 is read from offset 6 and written at 8, with its alpha
  // at 11.
  for (int i = 0; i < format_.palette_entries; ++i) {
    std::copy_n(data.data() + 3 * i, 3, format_.palette.begin() + 4 * i);
    format_.palette[4 * i + 3] = 255;
  }
  return {};
}

// Alpha for the first palette entries, or the one colour of a grey or colour image that is
// transparent; an image with an alpha channel may not have it.
Status PngFile::read_transparency(std::span<const std::uint8_t> data) {
  const int colour_type = format_.colour_type;
  if (colour_type == 4 || colour_type == 6) {
    return corrupt("it has a tRNS chunk, which an image with alpha may not have");
  }
  if (colour_type == 3) {
    if (format_.palette_entries == 0) {
      return corrupt("its tRNS chunk comes before its PLTE chunk");
    }
    // Fewer entries than colours is allowed: 3 alpha bytes for 16 colours leave entries 3 to 15 at
    // the 255 read_palette gave them.
    if (data.size() > static_cast<std::size_t>(format_.palette_entries)) {
      return corrupt("its tRNS chunk has " + std::to_string(data.size()) +
                     " entries, but its PLTE chunk has " + std::to_string(format_.palette_entries));
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
      format_.palette[4 * i + 3] = data[i];
    }
    // Set even when every alpha is 255, so the presence of the chunk alone makes the image count
    // as having alpha.
    format_.palette_alpha = true;
    return {};
  }
  const std::size_t samples = colour_type == 0 ? 1 : 3;
  if (data.size() != 2 * samples) {
    return corrupt("its tRNS chunk holds " + std::to_string(data.size()) + " bytes, not " +
                   std::to_string(2 * samples));
  }
  std::array<std::uint16_t, 3> colour{};
  for (std::size_t k = 0; k < samples; ++k) {
    // Samples are two bytes at every bit depth and are not scaled here. Grey fills only the first
    // of the three.
    colour[k] = static_cast<std::uint16_t>(data[2 * k] << 8 | data[2 * k + 1]);
  }
  format_.transparent = colour;
  return {};
}

std::string PngFile::notes() const {
  std::string text;
  const auto add = [&text](const std::string& loss) { text += (text.empty() ? "" : ", ") + loss; };
  if (format_.bit_depth == 16) {
    add("16-bit channels cut to 8 bits");
  }
  if (colour_profile_) {
    add("colour profile ignored");
  }
  if (gamma_) {
    add("gamma " + gamma_text(*gamma_) + " ignored");
  }
  return text;
}

// A grey image's colour profile is itself grey, and no longer fits once the image is colour.
std::vector<KeptChunk> PngFile::kept_chunks(int components) const {
  std::vector<KeptChunk> kept;
  for (const KeptChunk& chunk : kept_) {
    // A grey file decoded at 3 or 4 components loses iCCP but still keeps, say, pHYs.
    const bool grey_profile =
        std::memcmp(chunk.type.data(), "iCCP", 4) == 0 && components_ < 3 && components >= 3;
    if (!grey_profile) {
      kept.push_back(chunk);
    }
  }
  return kept;
}

std::vector<Pass> passes_of(const PngFormat& format) {
  const std::uint64_t width = static_cast<std::uint64_t>(format.width);
  const std::uint64_t height = static_cast<std::uint64_t>(format.height);
  if (!format.interlaced) {
    return {{width, height, 0, 0, 1, 1}};
  }
  // Each row is x0, y0, dx, dy, in the order the passes follow one another in the stream.
  static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::vector<Pass> result;
  for (const auto& pass : kPasses) {
    const auto count = [](std::uint64_t size, int start, int step) {
      // Rounds up the pixels from start on; the guard stops the unsigned subtraction from
      // wrapping. With size 5, start 1 and step 2 give (5 - 1 + 1) / 2 = 2, columns 1 and 3, while
      // size 4 with start 4 gives 0.
      return size > static_cast<std::uint64_t>(start) ? (size - start + step - 1) / step : 0;
    };
    const Pass each = {count(width, pass[0], pass[2]),
                       count(height, pass[1], pass[3]),
                       pass[0],
                       pass[1],
                       pass[2],
                       pass[3]};
    // A pass without pixels has no rows in the stream, not even filter bytes, which
    // filtered_row_bytes would count as 1 each for a width of 0.
    if (each.width > 0 && each.height > 0) {
      result.push_back(each);
    }
  }
  return result;
}

std::uint64_t inflated_size(const PngFile& file) {
  std::uint64_t total = 0;
  const int bits = file.samples() * file.format().bit_depth;
  for (const Pass& pass : passes_of(file.format())) {
    // A 5x5 grey image at 8 bits takes 5 * 6 = 30 bytes plain, but 36 interlaced: the same 25
    // samples with 11 filter bytes, as its passes have 11 rows in all.
    total += pass.height * filtered_row_bytes(pass.width, bits);
  }
  return total;
}

}  // namespace lightblend::image
