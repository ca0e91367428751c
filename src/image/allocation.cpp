#include <cstdlib>
#include <cstring>

#include "buffer.h"

#ifdef LIGHTBLEND_PATTERNED_ALLOCATION
// The fuzz build lends the library memory filled with a pattern of its choosing, so that a byte
// read before it is written shows as a difference between two runs.
extern "C" void* lightblend_patterned_malloc(std::size_t size);
#endif

namespace lightblend::image {

std::uint8_t* allocate_bytes(std::size_t size) {
#ifdef LIGHTBLEND_PATTERNED_ALLOCATION
  return static_cast<std::uint8_t*>(lightblend_patterned_malloc(size));
#else
  return static_cast<std::uint8_t*>(std::malloc(size));
#endif
}

void free_bytes(void* bytes) { std::free(bytes); }

Status Buffer::allocate_zeroed(std::uint64_t size) {
  LIGHTBLEND_TRY(allocate(size));
  std::memset(data_, 0, size_);
  return {};
}

Status Buffer::assign(std::span<const std::uint8_t> bytes) {
  LIGHTBLEND_TRY(allocate(bytes.size()));
  if (!bytes.empty()) {
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  return {};
}

}  // namespace lightblend::image
