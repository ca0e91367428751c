// The memory of one call: the buffers that hold its regions, each exactly as large as the regions
// placed in it. Regions may share a buffer and overlap, as a host's interleaved or in-place
// layouts do. A copy has the same shape and bytes at other addresses, so the reference can run on
// a copy and every byte be compared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "call_shapes.h"

namespace lightblend::test {

// Where a region's pointer lies: in which buffer, and how far from the other regions of that
// buffer (only the differences between offsets in one buffer matter).
struct Placement {
  std::size_t buffer;
  std::ptrdiff_t offset;
};

// How each buffer is allocated: on the heap `misalignment` bytes past a 64-byte boundary, so that
// nothing is addressable after its last byte; or against an inaccessible page, ending at the
// last accessible byte or starting at the first.
struct Allocation {
  enum Kind { heap, ending_at_guard, starting_at_guard } kind = heap;
  std::size_t misalignment = 0;
};

class MemoryImage {
 public:
  MemoryImage(std::span<const Span> spans, std::span<const Placement> placements,
              Allocation allocation = {});
  // Every region in a buffer of its own.
  MemoryImage(std::span<const Span> spans, Allocation allocation);
  // A heap copy with the same shape, misalignment and bytes.
  MemoryImage(const MemoryImage& other);
  MemoryImage& operator=(const MemoryImage&) = delete;
  ~MemoryImage();

  void copy_bytes_from(const MemoryImage& other);
  // Uniform bytes, or bytes drawn mostly from the values where kernels and weights change
  // branch (0, 1, 127, 128, 129, 254, 255), so that transparent and opaque alpha are common.
  void fill(std::uint64_t seed, bool edge_values);

  std::uint8_t* pointer(std::size_t region) const;
  template <class Pointers>
  Pointers pointers() const {
    Pointers p;
    for (std::size_t r = 0; r < p.size(); ++r) {
      p[r] = pointer(r);
    }
    return p;
  }

  std::size_t buffer_count() const { return buffers_.size(); }
  // The bytes of a buffer, from the lowest byte of its regions to the highest.
  std::span<std::uint8_t> bytes(std::size_t buffer) const;
  // The allocation of a buffer: the bytes and the misalignment before them.
  std::span<std::uint8_t> allocation(std::size_t buffer) const;
  // Which buffer a region lies in, and its pointer's offset from the buffer's first byte.
  const Placement& placement(std::size_t region) const { return regions_[region]; }

 private:
  struct Buffer;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::vector<Placement> regions_;  // offsets from each buffer's first byte
};

// Empty when both images hold the same bytes, else where and how they first differ.
std::string difference(const MemoryImage& actual, const MemoryImage& expected);

// Placements that put every region in a buffer of its own.
std::vector<Placement> separate_buffers(std::size_t region_count);

// The image of a call's regions as placed, filled with `seed`.
template <class Call>
MemoryImage image_of(const Call& call, std::span<const Placement> placements, std::uint64_t seed,
                     Allocation allocation = {}) {
  const auto spans = spans_of(call);
  MemoryImage image(spans, placements, allocation);
  image.fill(seed, true);
  return image;
}

// Runs `call` with `implementation` on `image` and the model on a copy of it as it was, and says
// where the two differ; empty when they agree byte for byte.
template <class Call>
std::string run_against_model(const Call& call, const Implementation& implementation,
                              MemoryImage& image) {
  MemoryImage expected(image);
  call(model_implementation(), expected.pointers<typename Call::Pointers>());
  call(implementation, image.pointers<typename Call::Pointers>());
  return difference(image, expected);
}

}  // namespace lightblend::test
