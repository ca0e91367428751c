// PNG files in and out, as the tools handle them: read whole from a file, checked and decoded by
// the image library, and written whole through a temporary file. The library's refusals become
// ToolErrors in its words, naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "lightblend_image.h"

namespace lightblend::tools {

// A library call's result as the tools report it: a ToolError with the library's message; where
// memory ran short, a MemoryRefused naming the file, or std::bad_alloc where the library names
// none (the caller does).
void check(std::int32_t code, lightblend_error* error);

// Makes the call with a place for its error, then checks what it returned.
template <class Call>
void checked(const Call& call) {
  lightblend_error* error = nullptr;
  const std::int32_t code = call(&error);
  check(code, error);
}

// The options every tool call takes: the library's work on the tools' threads (parallel.h), one a
// processor, and at most `memory_available` bytes for the job (0: no limit but the decoder's).
lightblend_options tool_options(std::uint64_t memory_available = 0);

// A PNG file read into memory, its chunks checked: every CRC, the header, and the end. Its size
// and components are known before any pixel is decoded.
class PngFile {
 public:
  // Throws a ToolError naming the path: the file is missing or unreadable, not a PNG, corrupt
  // or truncated.
  static PngFile read(const std::string& path);
  // The same checks on a file's bytes already in memory, `path` only naming it in messages.
  static PngFile parse(std::string path, std::vector<std::uint8_t> bytes);

  const std::string& path() const { return path_; }
  int width() const { return info_.width; }
  int height() const { return info_.height; }
  // As decoded without conversion: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha. A
  // transparency chunk counts as alpha.
  int components() const { return info_.components; }
  std::size_t file_bytes() const { return bytes_->size(); }
  // What decoding drops that the file has: 16-bit channels, a colour profile or gamma. Empty if
  // nothing.
  std::string losses() const { return lightblend_png_notes(png_.get()); }

  // The pixels at `components` (0: the file's own; never fewer than its own). Throws a ToolError
  // naming the path if the data is corrupt or truncated, std::bad_alloc if there is no room.
  Image decode(int components) const;

  const lightblend_png* get() const { return png_.get(); }

 private:
  struct Free {
    void operator()(lightblend_png* png) const { lightblend_png_free(png); }
  };
  std::string path_;
  // The library reads the bytes in place, so they stay where they are when the file moves.
  std::unique_ptr<std::vector<std::uint8_t>> bytes_;
  std::unique_ptr<lightblend_png, Free> png_;
  lightblend_png_info info_{};
};

// The image as a PNG file's bytes with its components and chunks, as every tool writes it.
std::vector<std::uint8_t> encode_png(const Image& image);

// Writes the image as a PNG; the file at `path` is replaced only once the whole PNG is written.
// Throws a ToolError naming the path, std::bad_alloc if there is no room.
void write_png(const std::string& path, const Image& image);

}  // namespace lightblend::tools
