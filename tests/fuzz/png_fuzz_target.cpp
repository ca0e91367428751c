// The image library's PNG reading on any bytes: the chunk checks, the inflating and the
// decoding, through its C interface at every number of components. Each input is decoded twice,
// every buffer the library allocates filled first with one pattern and then with another, and the
// two must give the same pixels and chunks or the same refusal: a byte the decoder reads before it
// writes shows as a difference, as a palette index past the palette once did.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lightblend_image.h"

namespace {

unsigned char fill_byte = 0;

// Larger jobs the tool refuses as too large on a small machine; here they would only be slow.
constexpr std::uint64_t kMostBytes = std::uint64_t{64} << 20;

struct Outcome {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> chunks;  // the kept chunks' types and contents, one after another
  std::string refusal;

  bool operator==(const Outcome&) const = default;
};

std::string taken(lightblend_error* error) {
  const std::string message = lightblend_error_message(error);
  lightblend_error_free(error);
  return message;
}

Outcome read_png(const std::vector<std::uint8_t>& bytes, int components, unsigned char fill) {
  fill_byte = fill;
  Outcome outcome;
  lightblend_png* png = nullptr;
  lightblend_error* error = nullptr;
  if (lightblend_png_open(bytes.data(), bytes.size(), "fuzz.png", &png, &error) != LIGHTBLEND_OK) {
    outcome.refusal = taken(error);
    return outcome;
  }
  lightblend_png_info info{};
  lightblend_png_get_info(png, &info);
  const lightblend_options options = {1, kMostBytes, nullptr, nullptr};
  lightblend_image* image = nullptr;
  if (lightblend_png_decode(png, components, &options, &image, &error) != LIGHTBLEND_OK) {
    outcome.refusal = taken(error);
  } else {
    const lightblend_view& view = image->view;
    outcome.pixels.assign(view.pixels, view.pixels + static_cast<std::size_t>(view.width) *
                                                         static_cast<std::size_t>(view.height) *
                                                         static_cast<std::size_t>(view.components));
    for (std::size_t i = 0; i < image->chunk_count; ++i) {
      const lightblend_png_chunk& chunk = image->chunks[i];
      outcome.chunks.insert(outcome.chunks.end(), chunk.type, chunk.type + 4);
      outcome.chunks.insert(outcome.chunks.end(), chunk.data, chunk.data + chunk.size);
    }
    lightblend_image_free(image);
  }
  lightblend_png_free(png);
  return outcome;
}

}  // namespace

extern "C" void* lightblend_patterned_malloc(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory != nullptr) {
    std::memset(memory, fill_byte, size);
  }
  return memory;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  for (int components = 1; components <= 4; ++components) {
    const Outcome first = read_png(bytes, components, 0x00);
    const Outcome second = read_png(bytes, components, 0xA5);
    if (!(first == second)) {
      std::fprintf(stderr,
                   "decoding at %d components depends on uninitialised memory: %s / %s, %zu / %zu "
                   "bytes\n",
                   components, first.refusal.c_str(), second.refusal.c_str(), first.pixels.size(),
                   second.pixels.size());
      std::abort();
    }
  }
  return 0;
}
