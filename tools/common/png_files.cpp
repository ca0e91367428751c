#include "png_files.h"

#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

#include "parallel.h"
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

// A chunk's type as text when it is four letters, as every valid type is.
std::string chunk_name(const std::uint8_t* type) {
  const bool letters = std::all_of(type, type + 4, [](std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  return letters ? std::string(type, type + 4) + " chunk" : "a chunk";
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

// The filtered rows the zlib stream holds: one filter byte a row, and with interlacing the
// rows of each of the seven passes.
std::uint64_t raw_bytes(std::uint64_t width, std::uint64_t height, int bits_per_pixel,
                        bool interlaced) {
  const auto rows = [&](std::uint64_t w, std::uint64_t h) {
    return w == 0 || h == 0 ? 0
                            : h * (1 + (w * static_cast<std::uint64_t>(bits_per_pixel) + 7) / 8);
  };
  if (!interlaced) {
    return rows(width, height);
  }
  static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const auto& pass : kPasses) {
    const auto count = [](std::uint64_t size, int start, int step) {
      return size > static_cast<std::uint64_t>(start) ? (size - start + step - 1) / step : 0;
    };
    total += rows(count(width, pass[0], pass[2]), count(height, pass[1], pass[3]));
  }
  return total;
}

// stb_image's user messages that mean it could not allocate.
bool out_of_memory(const char* reason) {
  return reason == nullptr || std::strcmp(reason, "Out of memory") == 0 ||
         std::strcmp(reason, "outofmem") == 0;
}

}  // namespace

PngFile::PngFile(std::string path, std::vector<std::uint8_t> bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)) {}

PngFile PngFile::read(const std::string& path) {
  PngFile file(path, read_file(path));
  if (!starts_with_signature(file.bytes_)) {
    throw file_error(path, "not a PNG file");
  }
  file.check_chunks();
  return file;
}

// Walks the chunks from the signature to IEND: every CRC must match and the file must hold
// each chunk whole.
void PngFile::check_chunks() {
  const std::uint8_t* const end = bytes_.data() + bytes_.size();
  const std::uint8_t* at = bytes_.data() + kSignature.size();
  bool header_seen = false;
  bool srgb = false;
  bool transparency = false;
  int colour_type = 0;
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
    if (!header_seen) {
      if (!is(type, "IHDR") || length != 13) {
        throw corrupt(path_, "it does not start with an IHDR chunk");
      }
      width_ = static_cast<int>(std::min<std::uint32_t>(big_endian(data), INT_MAX));
      height_ = static_cast<int>(std::min<std::uint32_t>(big_endian(data + 4), INT_MAX));
      bit_depth_ = data[8];
      colour_type = data[9];
      interlaced_ = data[12] == 1;
      if (big_endian(data) == 0 || big_endian(data) > 0x7FFFFFFFu || big_endian(data + 4) == 0 ||
          big_endian(data + 4) > 0x7FFFFFFFu || !valid_depth(colour_type, bit_depth_) ||
          data[10] != 0 || data[11] != 0 || data[12] > 1) {
        throw corrupt(path_, "its IHDR chunk describes no valid image");
      }
      header_seen = true;
    } else if (is(type, "IDAT")) {
      image_data_.emplace_back(data, length);
    } else if (is(type, "tRNS")) {
      transparency = true;
    } else if (is(type, "iCCP")) {
      colour_profile_ = true;
    } else if (is(type, "sRGB")) {
      srgb = true;
    } else if (is(type, "gAMA") && length == 4) {
      gamma_ = big_endian(data);
    } else if (is(type, "IEND")) {
      break;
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
  palette_ = colour_type == 3;
  static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
  samples_ = kSamples[colour_type];
  components_ = (palette_ ? 3 : samples_) + (transparency && colour_type <= 3 ? 1 : 0);
}

std::string PngFile::losses() const {
  std::string text;
  const auto add = [&text](const std::string& loss) { text += (text.empty() ? "" : ", ") + loss; };
  if (bit_depth_ == 16) {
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

// stb_image decodes in stages, each a buffer, and holds two neighbours at once: the image
// data gathered (grown by doubling), the inflated rows, the pixels as stored (palette indices
// for a palette image), then each conversion: palette colours, other components, 8 bits.
std::vector<std::uint64_t> PngFile::decoding_stages(int components) const {
  const std::uint64_t pixels = std::uint64_t(width_) * std::uint64_t(height_);
  const int sample_bytes = bit_depth_ == 16 ? 2 : 1;
  std::uint64_t gathered = 0;
  for (const auto& piece : image_data_) {
    gathered += piece.size();
  }
  std::vector<std::uint64_t> stages = {
      2 * gathered, raw_bytes(width_, height_, samples_ * bit_depth_, interlaced_),
      pixels * (palette_ ? 1 : components_) * sample_bytes};
  if (palette_) {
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

bool PngFile::decodable(int components) const {
  const std::vector<std::uint64_t> stages = decoding_stages(components);
  return *std::max_element(stages.begin() + 1, stages.end()) <= INT_MAX;
}

Image PngFile::decode(int components) && {
  // zlib checks the stream while stb decodes it: stb verifies no checksum.
  std::future<StreamCheck> check = start_beside([this] { return check_zlib_stream(image_data_); });
  int width = 0;
  int height = 0;
  int stored = 0;
  stbi_uc* pixels = stbi_load_from_memory(
      bytes_.data(), static_cast<int>(std::min<std::size_t>(bytes_.size(), INT_MAX)), &width,
      &height, &stored, components);
  const char* reason = pixels == nullptr ? stbi_failure_reason() : nullptr;
  Image image = Image::adopt(width, height, components, pixels);
  const StreamCheck stream = check.get();
  if (stream.fault == StreamFault::truncated) {
    throw truncated(path_, "its image data ends early");
  }
  if (stream.fault == StreamFault::corrupt) {
    throw corrupt(path_, "its image data does not inflate (zlib: " + stream.problem + ")");
  }
  if (stream.inflated_size < raw_bytes(width_, height_, samples_ * bit_depth_, interlaced_)) {
    throw corrupt(path_, "its image data is shorter than the image");
  }
  if (pixels == nullptr) {
    if (out_of_memory(reason)) {
      throw std::bad_alloc();
    }
    throw file_error(path_, std::string("cannot decode (") + reason + ")");
  }
  std::vector<std::uint8_t>().swap(bytes_);
  image_data_.clear();
  return image;
}

namespace {

// zlib's default: a higher level buys a percent or two of size for twice the time.
constexpr int kLevel = 6;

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

// The file around the compressed rows: signature, header, the data in chunks, end.
std::vector<std::uint8_t> png_bytes(const Image& image, std::span<const std::uint8_t> zlib) {
  static constexpr std::uint8_t kColourTypes[5] = {0, 0, 4, 2, 6};
  constexpr std::size_t kLargestChunk = std::size_t{1} << 30;
  std::vector<std::uint8_t> png(kSignature.begin(), kSignature.end());
  png.reserve(kSignature.size() + 25 + zlib.size() + 12 * (zlib.size() / kLargestChunk + 2));
  std::vector<std::uint8_t> header;
  for (const int size : {image.width(), image.height()}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      header.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(size) >> shift));
    }
  }
  header.insert(header.end(), {8, kColourTypes[image.components()], 0, 0, 0});
  put_chunk(png, "IHDR", header);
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
