#include "png_files.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <climits>

#include "platform.h"
#include "tool_error.h"

namespace lightblend::tools {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with_signature(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

int byte_size(const std::vector<std::uint8_t>& bytes) {
  return static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
}

std::string failure(const char* what) {
  return std::string(what) + " (" + stbi_failure_reason() + ")";
}

void append(void* context, void* data, int size) {
  auto& bytes = *static_cast<std::vector<std::uint8_t>*>(context);
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), first, first + size);
}

}  // namespace

PngFile::PngFile(std::string path, std::vector<std::uint8_t> bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)) {}

PngFile PngFile::read(const std::string& path) {
  PngFile file(path, read_file(path));
  if (!starts_with_signature(file.bytes_)) {
    throw file_error(path, "not a PNG file");
  }
  if (!stbi_info_from_memory(file.bytes_.data(), byte_size(file.bytes_), &file.width_,
                             &file.height_, &file.components_)) {
    throw file_error(path, failure("cannot decode"));
  }
  return file;
}

Image PngFile::decode(int components) const {
  int width = 0;
  int height = 0;
  int stored = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes_.data(), byte_size(bytes_), &width, &height, &stored, components);
  if (pixels == nullptr) {
    throw file_error(path_, failure("cannot decode"));
  }
  Image image(width, height, components);
  std::copy_n(pixels, image.pixels.size(), image.pixels.begin());
  stbi_image_free(pixels);
  return image;
}

void write_png(const std::string& path, const Image& image) {
  std::vector<std::uint8_t> bytes;
  if (!stbi_write_png_to_func(append, &bytes, image.width, image.height, image.components,
                              image.pixels.data(), static_cast<int>(image.row_bytes()))) {
    throw file_error(path, "cannot encode the PNG");
  }
  replace_file(path, bytes);
}

}  // namespace lightblend::tools
