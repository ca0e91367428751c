// Blend's pixel formats in the vector paths: how a block of pixels sits in registers
// (ChannelBytes, blocks of channel bytes that also load and store a block cut short), grey here
// and colour in colour_formats.h, on the geometry of block_forms.h. How a block finds its mask
// bytes is plane code, which merge shares: planes.h.
#pragma once

#include <cstdint>
#include <utility>

#include "compositing/lanes.h"
#include "compositing/simd/block_forms.h"
#include "compositing/simd/colour_formats.h"
#include "compositing/simd/planes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

template <class L>
struct ChannelBytes<L, PixelFormat::grey> : OneRegister<L, 1, 1, L::kBytes, L::kBytes, true> {
  using B = Block<L, 1>;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) { return {{L::load(p)}}; }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    return {{L::load_first(p, pixels)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) { L::store(p, b.r[0]); }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    L::store_first(p, b.r[0], pixels);
  }
};

// Grey pixels of two bytes: the first kBytes / 2 from one load and the rest from a load that
// starts a byte early, so that a block never reads the last pixel's second byte.
template <class L>
struct ChannelBytes<L, PixelFormat::grey_pair>
    : OneRegister<L, 1, 2, L::kBytes, 2 * L::kBytes - 1, true> {
  using B = Block<L, 1>;
  static constexpr bool kReadsInterleavedPlanes = true;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) {
    return {{L::even_then_odd_bytes(L::load(p), L::load(p + L::kBytes - 1))}};
  }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    const int bytes = 2 * pixels - 1;
    if (bytes <= L::kBytes) {
      return {{L::even_then_odd_bytes(L::load_first(p, bytes), L::zero())}};
    }
    return {{L::even_then_odd_bytes(L::load(p),
                                    L::load_first(p + L::kBytes - 1, bytes - L::kBytes + 1))}};
  }
  // A byte a pixel, four from each general register.
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    store_words(p, b.r[0], pixels, std::make_integer_sequence<int, L::kLanes32>{});
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    store_first(p, b, L::kBytes);
  }

 private:
  template <int... word>
  LIGHTBLEND_ALWAYS_INLINE static void store_words(std::uint8_t* p, typename L::Ints v, int pixels,
                                                   std::integer_sequence<int, word...>) {
    ((4 * word < pixels
          ? store_alternate_bytes(p + 8 * word, L::template lane32<word>(v), pixels - 4 * word)
          : void()),
     ...);
  }

  // The first `bytes` (at most 4) bytes of a word to every other byte from p.
  LIGHTBLEND_ALWAYS_INLINE static void store_alternate_bytes(std::uint8_t* p, std::uint32_t word,
                                                             int bytes) {
    for (int i = 0; i < 4; ++i) {
      if (i < bytes) {
        p[2 * i] = static_cast<std::uint8_t>(word >> (8 * i));
      }
    }
  }
};

// Calls visit(block form) for the pixel formats blend's vector loop handles, and says whether it
// did.
template <class L, class Visit>
bool visit_channel_bytes(std::int32_t channels, std::int32_t pixel_stride, Visit&& visit) {
  if (channels == 1 && pixel_stride == 1) {
    visit(ChannelBytes<L, PixelFormat::grey>{});
    return true;
  }
  if (channels == 1 && pixel_stride == 2) {
    visit(ChannelBytes<L, PixelFormat::grey_pair>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 3) {
    visit(ChannelBytes<L, PixelFormat::rgb3, ShufflesBytes<L>>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 4) {
    visit(ChannelBytes<L, PixelFormat::rgb4>{});
    return true;
  }
  return false;
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
