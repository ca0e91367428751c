// Blend's block forms of colour pixels (formats.h): of four bytes, and of three bytes one to a
// 32-bit lane or packed as they lie.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "compositing/lanes.h"
#include "compositing/simd/block_forms.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

LIGHTBLEND_ALWAYS_INLINE void store_three_bytes(std::uint8_t* p, std::uint32_t bytes) {
  const auto low = static_cast<std::uint16_t>(bytes);
  std::memcpy(p, &low, 2);
  p[2] = static_cast<std::uint8_t>(bytes >> 16);
}

// The three low bytes of the first `pixels` 32-bit lanes to pixels `stride` bytes apart: each
// lane through a general register, two bytes and one, the only stores that write no fourth byte.
template <class L, std::int32_t stride, int... lane>
LIGHTBLEND_ALWAYS_INLINE void store_lanes32_as_pixels(std::uint8_t* p, typename L::Ints v,
                                                      int pixels,
                                                      std::integer_sequence<int, lane...>) {
  ((lane < pixels ? store_three_bytes(p + lane * stride, L::template lane32<lane>(v)) : void()),
   ...);
}

template <class L, std::int32_t stride>
LIGHTBLEND_ALWAYS_INLINE void store_lanes32_as_pixels(std::uint8_t* p, typename L::Ints v,
                                                      int pixels = L::kLanes32) {
  store_lanes32_as_pixels<L, stride>(p, v, pixels, std::make_integer_sequence<int, L::kLanes32>{});
}

template <class L>
struct ChannelBytes<L, PixelFormat::rgb4> : OneRegister<L, 3, 4, L::kLanes32, L::kBytes, false> {
  using B = Block<L, 1>;
  static constexpr std::int32_t kStride = 4;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) { return {{L::load(p)}}; }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    return {{L::load_first(p, kStride * pixels - 1)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    store_lanes32_as_pixels<L, kStride>(p, b.r[0]);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    store_lanes32_as_pixels<L, kStride>(p, b.r[0], pixels);
  }
};

// Colour pixels of three bytes, one to a 32-bit lane: for lane types without byte shuffles.
template <class L>
struct ChannelBytes<L, PixelFormat::rgb3> : OneRegister<L, 3, 3, L::kLanes32, L::kBytes, false> {
  using B = Block<L, 1>;
  static constexpr std::int32_t kStride = 3;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) {
    return {{L::load_rgb_to_lanes32(p)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    return {{L::rgb_bytes_to_lanes32(L::load_first(p, kStride * pixels))}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    L::store_lanes32_as_rgb(p, b.r[0]);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    store_lanes32_as_pixels<L, kStride>(p, b.r[0], pixels);
  }
};

// Colour pixels of three bytes as they lie, kBytes pixels in three registers; each mask byte is
// shuffled to its pixel's three bytes.
template <class L>
struct ChannelBytes<L, PixelFormat::rgb3, true> {
  using B = Block<L, 3>;
  static constexpr int kChannels = 3;
  static constexpr std::int32_t kStride = 3;
  static constexpr int kPixels = L::kBytes;
  static constexpr int kRegisters = 3;
  static constexpr int kLoadBytes = 3 * L::kBytes;
  static constexpr bool kPlaneBytes = true;
  static constexpr bool kReadsInterleavedPlanes = false;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) {
    return {{L::load(p), L::load(p + L::kBytes), L::load(p + 2 * L::kBytes)}};
  }
  // Register by register, so that the block stays in registers.
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    const int bytes = kStride * pixels;
    return {{load_part(p, bytes), load_part(p + L::kBytes, bytes - L::kBytes),
             load_part(p + 2 * L::kBytes, bytes - 2 * L::kBytes)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    L::store(p, b.r[0]);
    L::store(p + L::kBytes, b.r[1]);
    L::store(p + 2 * L::kBytes, b.r[2]);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    const int bytes = kStride * pixels;
    store_part(p, b.r[0], bytes);
    store_part(p + L::kBytes, b.r[1], bytes - L::kBytes);
    store_part(p + 2 * L::kBytes, b.r[2], bytes - 2 * L::kBytes);
  }
  LIGHTBLEND_ALWAYS_INLINE static constexpr int registers_for(int pixels) {
    return (kStride * pixels + L::kBytes - 1) / L::kBytes;
  }
  LIGHTBLEND_ALWAYS_INLINE static B spread(typename L::Ints plane) {
    B b;
    L::spread_bytes_to_triples(plane, b.r);
    return b;
  }

 private:
  // A register's worth of the `bytes` bytes from p (none, if there are none).
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints load_part(const std::uint8_t* p, int bytes) {
    return bytes >= L::kBytes ? L::load(p) : bytes > 0 ? L::load_first(p, bytes) : L::zero();
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_part(std::uint8_t* p, typename L::Ints v, int bytes) {
    if (bytes > 0) {
      L::store_first(p, v, bytes < L::kBytes ? bytes : L::kBytes);
    }
  }
};

template <class L>
concept ShufflesBytes = requires(typename L::Ints v, typename L::Ints (&triples)[3]) {
  L::spread_bytes_to_triples(v, triples);
};

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
