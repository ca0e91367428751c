// Operations on registers of lanes that every lane type (simd/lanes_sse2.h, lanes_avx2.h)
// builds the same way from its primitives.
#pragma once

#include "inlining.h"

namespace lightblend {

// A register of bytes as four registers of 32-bit lanes, and back with saturation to 0..255
// (signed 32-bit values below 0 become 0, values above 255 become 255). The two are inverse in
// lane order.
template <class L>
struct Quarters {
  typename L::Ints q[4];

  LIGHTBLEND_ALWAYS_INLINE static Quarters widen(typename L::Ints bytes) {
    const auto lo = L::widen_lo_u8(bytes);
    const auto hi = L::widen_hi_u8(bytes);
    return {{L::widen_lo_u16(lo), L::widen_hi_u16(lo), L::widen_lo_u16(hi), L::widen_hi_u16(hi)}};
  }

  LIGHTBLEND_ALWAYS_INLINE typename L::Ints narrow() const {
    return L::narrow_i16_to_u8(L::narrow_i32_to_i16(q[0], q[1]), L::narrow_i32_to_i16(q[2], q[3]));
  }
};

}  // namespace lightblend
