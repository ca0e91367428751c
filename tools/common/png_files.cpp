#include "png_files.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform.h"
#include "png_filtering.h"
#include "tool_error.h"
#include "zlib_stream.h"

namespace lightblend::tools {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

bool starts_with_signature(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

ToolError corrupt(const std::string& path, const std::string& what) {
  return file_error(path, "corrupt: " + what);
}

ToolError truncated(const std::string& path, const std::string& what) {
  return file_error(path, "truncated: " + what);
}

// Every valid chunk type is four letters.
bool is_chunk_type(const std::uint8_t* type) {
  return std::all_of(type, type + 4, [](std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// A chunk's type as text when it is a valid one.
std::string chunk_name(const std::uint8_t* type) {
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

// The images the zlib stream holds one after another, as width and height: the image itself,
// or with interlacing each of the seven passes that has pixels.
struct Pass {
  std::uint64_t width;
  std::uint64_t height;
};

std::vector<Pass> passes(std::uint64_t width, std::uint64_t height, bool interlaced) {
  if (!interlaced) {
    return {{width, height}};
  }
  static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::vector<Pass> result;
  for (const auto& pass : kPasses) {
    const auto count = [](std::uint64_t size, int start, int step) {
      return size > static_cast<std::uint64_t>(start) ? (size - start + step - 1) / step : 0;
    };
    const Pass each = {count(width, pass[0], pass[2]), count(height, pass[1], pass[3])};
    if (each.width > 0 && each.height > 0) {
      result.push_back(each);
    }
  }
  return result;
}

// A filtered row: its filter byte, then its samples packed into bytes.
std::uint64_t row_bytes(std::uint64_t width, int bits_per_pixel) {
  return 1 + (width * static_cast<std::uint64_t>(bits_per_pixel) + 7) / 8;
}

bool is_kept(const std::uint8_t* type) {
  return is(type, "pHYs") || is(type, "sRGB") || is(type, "gAMA") || is(type, "cHRM") ||
         is(type, "iCCP");
}

// The fifth bit of a chunk type's first letter: clear for a chunk a decoder must understand.
bool is_critical(const std::uint8_t* type) { return (type[0] & 0x20) == 0; }

}  // namespace

PngFile::PngFile(std::string path, std::vector<std::uint8_t> bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)) {}

PngFile PngFile::read(const std::string& path) {
  // "-" names a file only by accident: the shell's convention for standard input.
  if (path == "-") {
    throw file_error(path, "standard input is not read; give the input as a PNG file");
  }
  return parse(path, read_file(path));
}

PngFile PngFile::parse(std::string path, std::vector<std::uint8_t> bytes) {
  PngFile file(std::move(path), std::move(bytes));
  if (!starts_with_signature(file.bytes_)) {
    throw file_error(file.path_, "not a PNG file");
  }
  file.check_chunks();
  return file;
}

// Walks the chunks from the signature to IEND: every CRC must match, the file must hold each
// chunk whole, and the chunks the pixels depend on must be as the PNG rules allow.
void PngFile::check_chunks() {
  const std::uint8_t* const end = bytes_.data() + bytes_.size();
  const std::uint8_t* at = bytes_.data() + kSignature.size();
  bool header_seen = false;
  bool srgb = false;
  for (;;) {
    if (end - at < 8) {
      throw truncated(path_, "the file ends before its IEND chunk");
    }
    const std::uint32_t length = big_endian(at);
    const std::uint8_t* type = at + 4;
    const std::uint8_t* data = at + 8;
    if (length > 0x7FFFFFFFu) {
      throw corrupt(path_, chunk_name(type) + " has an impossible length");
    }
    if (static_cast<std::uint64_t>(end - data) < std::uint64_t{length} + 4) {
      throw truncated(path_, "the file ends inside its " + chunk_name(type));
    }
    if (crc32(0, type, length + 4) != big_endian(data + length)) {
      throw corrupt(path_, "the CRC of its " + chunk_name(type) + " is wrong");
    }
    const std::span<const std::uint8_t> contents(data, length);
    if (!header_seen) {
      if (!is(type, "IHDR") || length != 13) {
        throw corrupt(path_, "it does not start with an IHDR chunk");
      }
      read_header(contents);
      header_seen = true;
    } else if (is(type, "IHDR")) {
      throw corrupt(path_, "it has a second IHDR chunk");
    } else if (is(type, "IDAT")) {
      if (format_.colour_type == 3 && format_.palette_entries == 0) {
        throw corrupt(path_, "its IDAT chunk comes before any PLTE chunk");
      }
      image_data_.push_back(contents);
    } else if (is(type, "PLTE")) {
      read_palette(contents);
    } else if (is(type, "tRNS")) {
      if (!image_data_.empty()) {
        throw corrupt(path_, "its tRNS chunk comes after its IDAT chunk");
      }
      read_transparency(contents);
    } else if (is(type, "IEND")) {
      break;
    } else if (!is_chunk_type(type)) {
      throw corrupt(path_, "it has a chunk whose type is not four letters");
    } else if (is_critical(type)) {
      throw corrupt(path_, "its " + chunk_name(type) + " is critical and unknown");
    } else if (is_kept(type)) {
      PngChunk kept;
      std::copy(type, type + 4, kept.type.begin());
      kept.data.assign(data, data + length);
      metadata_.push_back(std::move(kept));
      colour_profile_ = colour_profile_ || is(type, "iCCP");
      srgb = srgb || is(type, "sRGB");
      if (is(type, "gAMA") && length == 4) {
        gamma_ = big_endian(data);
      }
    }
    at = data + length + 4;
  }
  if (image_data_.empty()) {
    throw corrupt(path_, "it has no IDAT chunk");
  }
  // An sRGB chunk overrides gAMA; a gamma near sRGB's own (1/2.2) changes nothing visible.
  if (srgb || (gamma_ && *gamma_ >= 45000 && *gamma_ <= 46000)) {
    gamma_.reset();
  }
  static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
  const int colour_type = format_.colour_type;
  samples_ = kSamples[colour_type];
  const bool transparency = format_.palette_alpha || format_.transparent.has_value();
  components_ = (colour_type == 3 ? 3 : samples_) + (transparency ? 1 : 0);
}

void PngFile::read_header(std::span<const std::uint8_t> data) {
  const std::uint32_t width = big_endian(data.data());
  const std::uint32_t height = big_endian(data.data() + 4);
  format_.bit_depth = data[8];
  format_.colour_type = data[9];
  format_.interlaced = data[12] == 1;
  if (width == 0 || width > 0x7FFFFFFFu || height == 0 || height > 0x7FFFFFFFu ||
      !valid_depth(format_.colour_type, format_.bit_depth) || data[10] != 0 || data[11] != 0 ||
      data[12] > 1) {
    throw corrupt(path_, "its IHDR chunk describes no valid image");
  }
  format_.width = static_cast<int>(width);
  format_.height = static_cast<int>(height);
}

// A palette image's colours; a colour image may suggest a palette, which decoding ignores, and
// a grey image may not have one.
void PngFile::read_palette(std::span<const std::uint8_t> data) {
  const int colour_type = format_.colour_type;
  if (colour_type == 0 || colour_type == 4) {
    throw corrupt(path_, "it has a PLTE chunk, which a grey image may not have");
  }
  if (data.empty() || data.size() > 3 * 256 || data.size() % 3 != 0) {
    throw corrupt(path_, "its PLTE chunk holds " + std::to_string(data.size()) +
                             " bytes, not 1 to 256 entries of 3");
  }
  if (colour_type != 3) {
    return;
  }
  if (format_.palette_entries > 0) {
    throw corrupt(path_, "it has a second PLTE chunk");
  }
  format_.palette_entries = static_cast<int>(data.size() / 3);
  for (int i = 0; i < format_.palette_entries; ++i) {
    std::copy_n(data.data() + 3 * i, 3, format_.palette.begin() + 4 * i);
    format_.palette[4 * i + 3] = 255;
  }
}

// Alpha for the first palette entries, or the one colour of a grey or colour image that is
// transparent; an image with an alpha channel may not have it.
void PngFile::read_transparency(std::span<const std::uint8_t> data) {
  const int colour_type = format_.colour_type;
  if (colour_type == 4 || colour_type == 6) {
    throw corrupt(path_, "it has a tRNS chunk, which an image with alpha may not have");
  }
  if (colour_type == 3) {
    if (format_.palette_entries == 0) {
      throw corrupt(path_, "its tRNS chunk comes before its PLTE chunk");
    }
    if (data.size() > static_cast<std::size_t>(format_.palette_entries)) {
      throw corrupt(path_, "its tRNS chunk has " + std::to_string(data.size()) +
                               " entries, but its PLTE chunk has " +
                               std::to_string(format_.palette_entries));
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
      format_.palette[4 * i + 3] = data[i];
    }
    format_.palette_alpha = true;
    return;
  }
  const std::size_t samples = colour_type == 0 ? 1 : 3;
  if (data.size() != 2 * samples) {
    throw corrupt(path_, "its tRNS chunk holds " + std::to_string(data.size()) + " bytes, not " +
                             std::to_string(2 * samples));
  }
  std::array<std::uint16_t, 3> colour{};
  for (std::size_t k = 0; k < samples; ++k) {
    colour[k] = static_cast<std::uint16_t>(data[2 * k] << 8 | data[2 * k + 1]);
  }
  format_.transparent = colour;
}

std::string PngFile::losses() const {
  std::string text;
  const auto add = [&text](const std::string& loss) { text += (text.empty() ? "" : ", ") + loss; };
  if (format_.bit_depth == 16) {
    add("16-bit channels cut to 8 bits");
  }
  if (colour_profile_) {
    add("colour profile ignored");
  }
  if (gamma_) {
    add("gamma " + std::to_string(*gamma_ / 100000.0).substr(0, 7) + " ignored");
  }
  return text;
}

std::uint64_t PngFile::raw_size() const {
  std::uint64_t total = 0;
  for (const Pass& pass : passes(format_.width, format_.height, format_.interlaced)) {
    total += pass.height * row_bytes(pass.width, samples_ * format_.bit_depth);
  }
  return total;
}

// Decoding goes in stages, each a buffer, and holds two neighbours at once: the inflated rows,
// the pixels as stored (palette indices for a palette image; with interlacing also a pass, at
// most half as large), then each conversion: palette colours, other components, 8 bits.
std::vector<std::uint64_t> PngFile::decoding_stages(int components) const {
  const std::uint64_t pixels = std::uint64_t(format_.width) * std::uint64_t(format_.height);
  const int sample_bytes = format_.bit_depth == 16 ? 2 : 1;
  const bool indexed = format_.colour_type == 3;
  const std::uint64_t stored = pixels * (indexed ? 1 : components_) * sample_bytes;
  std::vector<std::uint64_t> stages = {raw_size(),
                                       format_.interlaced ? stored + stored / 2 : stored};
  if (indexed) {
    stages.push_back(pixels * components_);
  }
  if (components != components_) {
    stages.push_back(pixels * components * sample_bytes);
  }
  if (sample_bytes == 2) {
    stages.push_back(pixels * components);
  }
  return stages;
}

std::uint64_t PngFile::decoding_bytes(int components) const {
  const std::vector<std::uint64_t> stages = decoding_stages(components);
  std::uint64_t peak = 0;
  for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
    peak = std::max(peak, stages[i] + stages[i + 1]);
  }
  return peak;
}

// stb_image counts a buffer's bytes in an int, and a row's bits in 32 bits.
bool PngFile::decodable(int components) const {
  const std::uint64_t row_bits =
      std::uint64_t(format_.width) * std::uint64_t(samples_) * std::uint64_t(format_.bit_depth);
  const std::vector<std::uint64_t> stages = decoding_stages(components);
  return row_bits <= UINT32_MAX && *std::max_element(stages.begin(), stages.end()) <= INT_MAX;
}

// The unfiltering trusts each row's filter byte to be one of the five PNG defines.
void PngFile::check_filter_types(std::span<const std::uint8_t> rows) const {
  std::size_t at = 0;
  for (const Pass& pass : passes(format_.width, format_.height, format_.interlaced)) {
    const std::size_t row =
        static_cast<std::size_t>(row_bytes(pass.width, samples_ * format_.bit_depth));
    for (std::uint64_t y = 0; y < pass.height; ++y, at += row) {
      if (rows[at] > 4) {
        throw corrupt(path_, "a row of its IDAT data has filter type " + std::to_string(rows[at]) +
                                 ", which PNG does not define");
      }
    }
  }
}

// A grey image's colour profile is itself grey, and no longer fits once the image is colour.
std::vector<PngChunk> PngFile::kept_chunks(int components) const {
  std::vector<PngChunk> kept;
  for (const PngChunk& chunk : metadata_) {
    const bool grey_profile = std::memcmp(chunk.type.data(), "iCCP", 4) == 0 &&
                              !is_colour(components_) && is_colour(components);
    if (!grey_profile) {
      kept.push_back(chunk);
    }
  }
  return kept;
}

Image PngFile::decode(int components) && {
  const std::uint64_t size = raw_size();
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> rows(
      allocate_decoder_buffer(static_cast<std::size_t>(size)), &std::free);
  if (rows == nullptr) {
    throw std::bad_alloc();
  }
  const std::span<std::uint8_t> raw(rows.get(), static_cast<std::size_t>(size));
  const StreamCheck stream = inflate_zlib_stream(image_data_, raw);
  switch (stream.fault) {
    case StreamFault::none:
      break;
    case StreamFault::truncated:
      throw truncated(path_, "its IDAT data ends before its zlib stream does");
    case StreamFault::header:
      throw corrupt(path_, "its IDAT data does not start with a zlib header");
    case StreamFault::checksum:
      throw corrupt(path_, "the checksum of its IDAT data is wrong");
    case StreamFault::data:
      throw corrupt(path_, "its IDAT data is not a valid deflate stream");
  }
  if (stream.inflated_size < size) {
    throw corrupt(path_, "its IDAT data holds less than the image");
  }
  check_filter_types(raw);
  const DecodedPixels decoded = decode_png_rows(format_, raw, components);
  if (decoded.bad_index) {
    throw corrupt(path_, "its pixels use palette entry " + std::to_string(*decoded.bad_index) +
                             ", but its PLTE chunk has " + std::to_string(format_.palette_entries) +
                             " entries");
  }
  if (decoded.pixels == nullptr) {
    throw std::bad_alloc();  // the decoding steps fail only when an allocation does
  }
  Image image = Image::adopt(format_.width, format_.height, components, decoded.pixels);
  image.set_metadata(kept_chunks(components));
  std::vector<std::uint8_t>().swap(bytes_);
  image_data_.clear();
  return image;
}

namespace {

// Chosen by measurement (scripts/compare-imagemagick's pairs): with the filtered strategy, level
// 5 makes 4000x3000 files within 0.3% of level 6's in 60% of the deflate time, and the demo's
// within 3.5%; level 4 is 10% faster again but makes the demo's 6% larger than level 6.
constexpr int kLevel = 5;

void put_chunk(std::vector<std::uint8_t>& png, const char* type,
               std::span<const std::uint8_t> data) {
  const auto put = [&png](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      png.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  put(static_cast<std::uint32_t>(data.size()));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  // crc32 of a null buffer is its starting value, not the running one: an empty chunk adds
  // nothing.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) {
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  }
  put(static_cast<std::uint32_t>(crc));
}

// The file around the compressed rows: signature, header, the chunks the image carries from
// its file (all of which come before the data), the data in chunks, end.
std::vector<std::uint8_t> png_bytes(const Image& image, std::span<const std::uint8_t> zlib) {
  static constexpr std::uint8_t kColourTypes[5] = {0, 0, 4, 2, 6};
  constexpr std::size_t kLargestChunk = std::size_t{1} << 30;
  std::vector<std::uint8_t> png(kSignature.begin(), kSignature.end());
  std::size_t carried = 0;
  for (const PngChunk& kept : image.metadata()) {
    carried += 12 + kept.data.size();
  }
  png.reserve(kSignature.size() + 25 + carried + zlib.size() +
              12 * (zlib.size() / kLargestChunk + 2));
  std::vector<std::uint8_t> header;
  for (const int size : {image.width(), image.height()}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      header.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(size) >> shift));
    }
  }
  header.insert(header.end(), {8, kColourTypes[image.components()], 0, 0, 0});
  put_chunk(png, "IHDR", header);
  for (const PngChunk& kept : image.metadata()) {
    put_chunk(png, kept.type.data(), kept.data);
  }
  do {
    const std::size_t piece = std::min(zlib.size(), kLargestChunk);
    put_chunk(png, "IDAT", zlib.first(piece));
    zlib = zlib.subspan(piece);
  } while (!zlib.empty());
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace

std::uint64_t encoding_bytes(int width, int height, int components) {
  const std::uint64_t filtered =
      std::uint64_t(height) * (1 + std::uint64_t(width) * std::uint64_t(components));
  // The filtered rows with the filter's or the compressor's working memory; then the
  // compressed stream and the file made of it, which compress_zlib's count already covers.
  return filtered +
         std::max<std::uint64_t>(filtering_working_bytes(width, components),
                                 compress_zlib_working_bytes(static_cast<std::size_t>(filtered)));
}

void write_png(const std::string& path, const Image& image) {
  std::vector<std::uint8_t> filtered(filtered_png_size(image));
  filter_png_rows(image, filtered);
  std::size_t size = 0;
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> zlib(
      compress_zlib(filtered, kLevel, size), &std::free);
  std::vector<std::uint8_t>().swap(filtered);
  replace_file(path, png_bytes(image, {zlib.get(), size}));
}

}  // namespace lightblend::tools
