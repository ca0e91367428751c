// Planes of any stride as packed bytes, a stretch of pixels at a time, for blocks that read
// packed planes alone.
#pragma once

#include <cstdint>

#include "compositing/lanes.h"
#include "compositing/runs.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// A plane as packed bytes, a stretch of pixels at a time: itself where it is packed, a buffer of
// its byte splatted once where it is constant, and otherwise its bytes gathered into the buffer.
template <class L, std::int32_t kBufferBytes>
class PackedPlane {
 public:
  // Enough of the buffer is filled for a stretch of `count` pixels at most.
  LIGHTBLEND_ALWAYS_INLINE PackedPlane(const std::uint8_t* plane, std::int32_t stride,
                                       std::int32_t count)
      : plane_(plane), stride_(stride) {
    if (stride == 0) {
      const std::int32_t filled = count < kBufferBytes ? count : kBufferBytes;
      for (std::int32_t i = 0; i < filled; i += L::kBytes) {
        L::store(buffer_ + i, L::splat_u8(*plane));
      }
    }
  }

  // The plane bytes of pixels start to start + count - 1, packed.
  LIGHTBLEND_ALWAYS_INLINE const std::uint8_t* bytes(std::int32_t start, std::int32_t count) {
    if (stride_ == 1) {
      return plane_ + start;
    }
    if constexpr (GathersBytes<L>) {
      if (stride_ != 0) {
        L::gather_u8(buffer_, advance(plane_, start, stride_), count, stride_);
      }
    } else if (stride_ != 0) {
      for (std::int32_t i = 0; i < count; ++i) {
        buffer_[i] = *advance(plane_, start + i, stride_);
      }
    }
    return buffer_;
  }

 private:
  const std::uint8_t* plane_;
  std::int32_t stride_;
  alignas(L::kBytes) std::uint8_t buffer_[kBufferBytes];
};

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
