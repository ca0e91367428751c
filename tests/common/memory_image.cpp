/*
 * Lays the regions of one call out in buffers and fills, copies and compares their bytes. The
 * constructor sizes each buffer from the spans placed in it and rewrites the offsets to count from
 * the buffer's first byte, which pointer() then relies on. Copies take the rebased offsets as they
 * are and always live on the heap, even when the source lies against a guard page.
 */
#include "memory_image.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <sstream>

#include "guarded_memory.h"

namespace lightblend::test {

struct MemoryImage::Buffer {
  static constexpr std::align_val_t alignment{64};

  Buffer(std::size_t buffer_size, Allocation how) : size(buffer_size), allocation(how) {
    switch (how.kind) {
      case Allocation::heap:
        // The misalignment is added to an aligned address: with 3, data starts 3 bytes past a
        // 64-byte boundary and the allocation still ends with the last data byte.
        heap = static_cast<std::uint8_t*>(::operator new(how.misalignment + size, alignment));
        data = heap + how.misalignment;
        return;
      case Allocation::ending_at_guard:
        guarded = std::make_unique<GuardedPages>(size);
        data = guarded->ending_at_guard(size);
        return;
      case Allocation::starting_at_guard:
        guarded = std::make_unique<GuardedPages>(size);
        data = guarded->starting_at_guard();
        return;
    }
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  // Only the heap block is freed by hand, with the alignment it was allocated with; guarded pages
  // go with their unique_ptr.
  ~Buffer() {
    if (heap != nullptr) {
      ::operator delete(heap, alignment);
    }
  }

  // Zero for guarded buffers, whose allocation ignores any misalignment asked for.
  std::size_t head() const { return heap != nullptr ? allocation.misalignment : 0; }

  std::size_t size;
  Allocation allocation;
  std::uint8_t* heap = nullptr;
  std::unique_ptr<GuardedPages> guarded;
  std::uint8_t* data = nullptr;
};

MemoryImage::MemoryImage(std::span<const Span> spans, std::span<const Placement> placements,
                         Allocation allocation)
    : regions_(placements.begin(), placements.end()) {
  std::size_t count = 0;
  for (const Placement& p : placements) {
    count = std::max(count, p.buffer + 1);
  }
  // Each buffer reaches from the lowest to the highest byte of its regions; offsets then count
  // from its first byte.
  std::vector<std::ptrdiff_t> lowest(count, std::numeric_limits<std::ptrdiff_t>::max());
  // These starting extremes leave end below lowest for a buffer number that no region uses.
  std::vector<std::ptrdiff_t> end(count, std::numeric_limits<std::ptrdiff_t>::min());
  for (std::size_t r = 0; r < regions_.size(); ++r) {
    const std::size_t b = regions_[r].buffer;
    // A span may start below its pointer: at offset 0, lowest -8 and end 4 give a 12-byte buffer,
    // and the region's offset becomes 8.
    lowest[b] = std::min(lowest[b], regions_[r].offset + spans[r].lowest);
    end[b] = std::max(end[b], regions_[r].offset + spans[r].end());
  }
  for (Placement& p : regions_) {
    p.offset -= lowest[p.buffer];
  }
  for (std::size_t b = 0; b < count; ++b) {
    // Comparing first keeps the subtraction from overflowing on an unused buffer, which gets size
    // 0.
    const auto size = end[b] > lowest[b] ? static_cast<std::size_t>(end[b] - lowest[b]) : 0;
    buffers_.push_back(std::make_unique<Buffer>(size, allocation));
  }
}

MemoryImage::MemoryImage(std::span<const Span> spans, Allocation allocation)
    : MemoryImage(spans, separate_buffers(spans.size()), allocation) {}

MemoryImage::MemoryImage(const MemoryImage& other) : regions_(other.regions_) {
  for (const auto& buffer : other.buffers_) {
    buffers_.push_back(
        std::make_unique<Buffer>(buffer->size, Allocation{Allocation::heap, buffer->head()}));
  }
  copy_bytes_from(other);
}

MemoryImage::~MemoryImage() = default;

// Expects this image to have no more buffers than the other, each at least as large as its
// counterpart.
void MemoryImage::copy_bytes_from(const MemoryImage& other) {
  for (std::size_t b = 0; b < buffers_.size(); ++b) {
    const auto from = other.bytes(b);
    std::copy(from.begin(), from.end(), bytes(b).begin());
  }
}

void MemoryImage::fill(std::uint64_t seed, bool edge_values) {
  static constexpr std::uint8_t kEdges[] = {0, 1, 127, 128, 129, 254, 255};
  // The state runs on across buffers, so equal sizes and seeds give equal bytes however the
  // buffers are allocated.
  std::uint64_t state = seed;
  for (const auto& buffer : buffers_) {
    for (std::size_t i = 0; i < buffer->size; ++i) {
      // splitmix64: cheap, and every seed gives well-mixed bytes
      state += 0x9E3779B97F4A7C15u;
      std::uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      z ^= z >> 31;
      // The top four bits choose: 6 of their 16 values take an edge byte, the rest the low byte of
      // z.
      const bool edge = edge_values && (z >> 60) < 6;
      buffer->data[i] = edge ? kEdges[(z >> 8) % sizeof kEdges] : static_cast<std::uint8_t>(z);
    }
  }
}

std::uint8_t* MemoryImage::pointer(std::size_t region) const {
  const Placement& p = regions_[region];
  return buffers_[p.buffer]->data + p.offset;
}

std::span<std::uint8_t> MemoryImage::bytes(std::size_t buffer) const {
  return {buffers_[buffer]->data, buffers_[buffer]->size};
}

std::span<std::uint8_t> MemoryImage::allocation(std::size_t buffer) const {
  const Buffer& b = *buffers_[buffer];
  return {b.data - b.head(), b.head() + b.size};
}

std::string difference(const MemoryImage& actual, const MemoryImage& expected) {
  for (std::size_t b = 0; b < expected.buffer_count(); ++b) {
    const auto got = actual.bytes(b);
    const auto want = expected.bytes(b);
    // Walks the length of the actual buffer, so the expected one must be at least as long.
    const auto [at, _] = std::mismatch(got.begin(), got.end(), want.begin());
    if (at != got.end()) {
      const auto i = at - got.begin();
      std::ostringstream out;
      out << "buffer " << b << " byte " << i << " is " << int{got[i]} << ", expected "
          << int{want[i]};
      return out.str();
    }
  }
  return {};
}

std::vector<Placement> separate_buffers(std::size_t region_count) {
  std::vector<Placement> placements;
  for (std::size_t r = 0; r < region_count; ++r) {
    // Offset 0 suffices, since the constructor shifts it by the region's lowest byte.
    placements.push_back({r, 0});
  }
  return placements;
}

}  // namespace lightblend::test
