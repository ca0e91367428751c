#include "png_files.h"

#include <new>

#include "parallel.h"
#include "platform.h"
#include "tool_error.h"

namespace lightblend::tools {

void check(std::int32_t code, lightblend_error* error) {
  if (code == LIGHTBLEND_OK) {
    return;
  }
  const std::unique_ptr<lightblend_error, decltype(&lightblend_error_free)> owned(
      error, &lightblend_error_free);
  if (code == LIGHTBLEND_E_MEMORY) {
    if (*lightblend_error_name(error) == '\0') {
      throw std::bad_alloc();
    }
    throw MemoryRefused(lightblend_error_message(error));
  }
  throw ToolError(lightblend_error_message(error));
}

namespace {

// The library's pieces of work on the tools' own threads.
void run_on_tool_threads(void*, std::size_t count, lightblend_piece_fn piece, void* pieces) {
  for_each_in_parallel(count, [&](std::size_t i) { piece(pieces, i); });
}

}  // namespace

lightblend_options tool_options(std::uint64_t memory_available) {
  return {static_cast<std::int32_t>(parallel_threads()), memory_available, run_on_tool_threads,
          nullptr};
}

Image::Image(int width, int height, int components) {
  lightblend_image* made = nullptr;
  checked([&](lightblend_error** error) {
    return lightblend_image_create(width, height, components, &made, error);
  });
  image_.reset(made);
}

PngFile PngFile::read(const std::string& path) {
  // "-" names a file only by accident: the shell's convention for standard input.
  if (path == "-") {
    throw file_error(path, "standard input is not read; give the input as a PNG file");
  }
  return parse(path, read_file(path));
}

PngFile PngFile::parse(std::string path, std::vector<std::uint8_t> bytes) {
  PngFile file;
  file.path_ = std::move(path);
  file.bytes_ = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  lightblend_png* png = nullptr;
  checked([&](lightblend_error** error) {
    return lightblend_png_open(file.bytes_->data(), file.bytes_->size(), file.path_.c_str(), &png,
                               error);
  });
  file.png_.reset(png);
  lightblend_png_get_info(png, &file.info_);
  return file;
}

Image PngFile::decode(int components) const {
  const lightblend_options options = tool_options();
  lightblend_image* image = nullptr;
  checked([&](lightblend_error** error) {
    return lightblend_png_decode(png_.get(), components, &options, &image, error);
  });
  return Image(image);
}

namespace {

struct Encoded {
  std::unique_ptr<std::uint8_t, decltype(&lightblend_free)> bytes{nullptr, &lightblend_free};
  std::size_t size = 0;
};

Encoded encoded(const Image& image) {
  const lightblend_options options = tool_options();
  const lightblend_image& made = *image.get();
  std::uint8_t* png = nullptr;
  Encoded result;
  checked([&](lightblend_error** error) {
    return lightblend_png_encode(&made.view, made.chunks, made.chunk_count, &options, &png,
                                 &result.size, error);
  });
  result.bytes.reset(png);
  return result;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
  const Encoded png = encoded(image);
  return std::vector<std::uint8_t>(png.bytes.get(), png.bytes.get() + png.size);
}

void write_png(const std::string& path, const Image& image) {
  const Encoded png = encoded(image);
  replace_file(path, {png.bytes.get(), png.size});
}

}  // namespace lightblend::tools
