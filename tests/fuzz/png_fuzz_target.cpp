// The tool's PNG reading on any bytes: the chunk checks, the inflating and the decoding. Each
// input is decoded twice, every buffer the decoder allocates filled first with one pattern and
// then with another, and the two must give the same pixels and chunks or the same refusal: a
// byte the decoder reads before it writes shows as a difference, as a palette index past the
// palette once did. The first byte of the input picks the components asked for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "png_files.h"
#include "tool_error.h"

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

Outcome read_png(const std::vector<std::uint8_t>& bytes, int components, unsigned char fill) {
  fill_byte = fill;
  Outcome outcome;
  try {
    lightblend::tools::PngFile file = lightblend::tools::PngFile::parse("fuzz.png", bytes);
    const std::uint64_t pixels = std::uint64_t(file.width()) * std::uint64_t(file.height());
    if (!file.decodable(components) ||
        file.decoding_bytes(components) + pixels * components > kMostBytes) {
      outcome.refusal = "too large";
      return outcome;
    }
    const lightblend::tools::Image image = std::move(file).decode(components);
    outcome.pixels.assign(image.bytes().begin(), image.bytes().end());
    for (const lightblend::tools::PngChunk& chunk : image.metadata()) {
      outcome.chunks.insert(outcome.chunks.end(), chunk.type.begin(), chunk.type.end());
      outcome.chunks.insert(outcome.chunks.end(), chunk.data.begin(), chunk.data.end());
    }
  } catch (const lightblend::tools::ToolError& error) {
    outcome.refusal = error.what();
  } catch (const std::bad_alloc&) {
    outcome.refusal = "out of memory";
  }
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

extern "C" void* lightblend_patterned_realloc(void* old, std::size_t old_size, std::size_t size) {
  void* memory = std::realloc(old, size);
  if (memory != nullptr && size > old_size) {
    std::memset(static_cast<unsigned char*>(memory) + old_size, fill_byte, size - old_size);
  }
  return memory;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const int components = data[0] % 4 + 1;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  const Outcome first = read_png(bytes, components, 0x00);
  const Outcome second = read_png(bytes, components, 0xA5);
  if (!(first == second)) {
    std::fprintf(stderr, "decoding depends on uninitialised memory: %s / %s, %zu / %zu bytes\n",
                 first.refusal.c_str(), second.refusal.c_str(), first.pixels.size(),
                 second.pixels.size());
    std::abort();
  }
  return 0;
}
