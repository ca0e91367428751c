// Holds every load and store of the pixel code to the bytes its call may touch. The fuzz build
// compiles the pixel code so that AddressSanitizer reports each access to this harness before it
// checks it itself; while a Watch lives, an access to a byte of the watched allocations that the
// call may not touch prints the access and its stack and aborts, so that the fuzzer keeps the
// input. Unlike ASan's own byte-granular bounds this sees every byte: the bytes between the
// byte planes' bytes, those before a misaligned first byte, and stores of a byte's own value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "call_shapes.h"
#include "memory_image.h"

namespace lightblend::fuzz {

enum Access : std::uint8_t { may_read = 1, may_write = 2 };

// An allocation and what the call may do with each of its bytes.
struct Watched {
  std::span<const std::uint8_t> memory;
  std::vector<std::uint8_t> access;
  std::ptrdiff_t first_byte;  // where the buffer's own bytes start, after the misalignment
};

class Watch {
 public:
  explicit Watch(std::vector<Watched> watched);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch();

  // How many loads and stores have touched the watched allocations so far.
  std::size_t accesses() const;
};

// A call may read all of its pixel runs, the spare bytes between pixels included (a wide load
// may cover them and discard them), the bytes of its planes and of its output; it may write
// only the bytes it writes: the base channels of a blend, the output of a merge. A call that
// does no work may touch nothing at all.
template <class Call>
std::vector<Watched> permitted_accesses(const Call& call, const test::MemoryImage& image,
                                        bool does_work) {
  std::vector<Watched> watched;
  for (std::size_t b = 0; b < image.buffer_count(); ++b) {
    const auto memory = image.allocation(b);
    watched.push_back({memory, std::vector<std::uint8_t>(memory.size(), 0),
                       image.bytes(b).data() - memory.data()});
  }
  if (!does_work) {
    return watched;
  }
  const auto regions = call.regions();
  for (std::size_t r = 0; r < Call::region_count; ++r) {
    const test::Placement& p = image.placement(r);
    Watched& w = watched[p.buffer];
    const std::ptrdiff_t pointer = w.first_byte + p.offset;
    if (regions[r].kind == test::Region::run) {
      const test::Span span = regions[r].span(call.count, call.channels);
      for (std::ptrdiff_t i = span.lowest; i < span.end(); ++i) {
        w.access[pointer + i] |= may_read;
      }
    }
    const std::uint8_t addressed = regions[r].written ? may_read | may_write : may_read;
    regions[r].for_each_byte(call.count, call.channels, [&](std::ptrdiff_t offset) {
      w.access[pointer + offset] |= addressed;
    });
  }
  return watched;
}

}  // namespace lightblend::fuzz
