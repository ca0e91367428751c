// SSE2 lanes: 16 bytes a register of integer lanes (`Ints`), read as 8-bit, 16-bit or 32-bit
// lanes as an operation needs, and doubles two a register. The vector run loops (blend_blocks.h,
// merge_blocks.h) are written once against this interface and against the AVX2 one of the same
// shape.
//
// Include only from the SSE2 path's translation unit: like everything that unit compiles, it
// lives in the namespace of its instruction set, so that inline code compiled with one set of
// target flags is never merged with the same code compiled with another.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "compositing/lanes.h"
#include "compositing/simd/first_bytes.h"
#include "compositing/simd/memory_access.h"

namespace lightblend::sse2 {
namespace {

struct Lanes {
  using Ints = __m128i;
  using Doubles = __m128d;
  static constexpr int kBytes = 16;
  static constexpr int kLanes32 = kBytes / 4;  // 32-bit lanes in a register

  LIGHTBLEND_WIDE_LOAD static Ints load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void store(std::uint8_t* p, Ints v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

  // kLanes32 bytes, one to each 32-bit lane in order.
  static Ints load_u8_to_lanes32(const std::uint8_t* p) {
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(load_u32(p)));
    const __m128i words = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    return _mm_unpacklo_epi16(words, _mm_setzero_si128());
  }
  static Ints set_lanes32(const std::uint32_t (&w)[kLanes32]) {
    return _mm_setr_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                          static_cast<int>(w[3]));
  }
  static Ints set_bytes(const std::uint8_t (&b)[kBytes]) {
    Ints v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }

  static Ints zero() { return _mm_setzero_si128(); }
  static Ints splat_u8(std::uint8_t x) { return _mm_set1_epi8(static_cast<char>(x)); }
  static Ints splat_u16(std::uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static Ints splat_i32(std::int32_t x) { return _mm_set1_epi32(x); }

  static Ints bit_and(Ints a, Ints b) { return _mm_and_si128(a, b); }
  static Ints bit_or(Ints a, Ints b) { return _mm_or_si128(a, b); }
  static Ints bit_xor(Ints a, Ints b) { return _mm_xor_si128(a, b); }
  static Ints and_not(Ints mask, Ints b) { return _mm_andnot_si128(mask, b); }  // ~mask & b
  static Ints select(Ints mask, Ints if_set, Ints if_clear) {
    return bit_or(bit_and(mask, if_set), and_not(mask, if_clear));
  }

  static Ints add_u8(Ints a, Ints b) { return _mm_add_epi8(a, b); }
  static Ints min_u8(Ints a, Ints b) { return _mm_min_epu8(a, b); }
  static Ints max_u8(Ints a, Ints b) { return _mm_max_epu8(a, b); }
  static Ints eq_u8(Ints a, Ints b) { return _mm_cmpeq_epi8(a, b); }
  static Ints gt_i8(Ints a, Ints b) { return _mm_cmpgt_epi8(a, b); }
  static bool all_set(Ints mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }

  static Ints add_u16(Ints a, Ints b) { return _mm_add_epi16(a, b); }
  static Ints sub_u16(Ints a, Ints b) { return _mm_sub_epi16(a, b); }
  static Ints mullo_u16(Ints a, Ints b) { return _mm_mullo_epi16(a, b); }
  static Ints mulhi_u16(Ints a, Ints b) { return _mm_mulhi_epu16(a, b); }
  static Ints shl_u16(Ints a, int n) { return _mm_slli_epi16(a, n); }
  static Ints shr_u16(Ints a, int n) { return _mm_srli_epi16(a, n); }

  static Ints eq_i32(Ints a, Ints b) { return _mm_cmpeq_epi32(a, b); }
  static Ints shl_i32(Ints a, int n) { return _mm_slli_epi32(a, n); }
  static Ints shr_u32(Ints a, int n) { return _mm_srli_epi32(a, n); }

  // Widening and narrowing. The AVX2 forms work within 128-bit halves; a narrowing undoes the
  // matching widening, so lane order is kept as long as the two are used in pairs.
  static Ints widen_lo_u8(Ints a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
  static Ints widen_hi_u8(Ints a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
  static Ints widen_lo_u16(Ints a) { return _mm_unpacklo_epi16(a, _mm_setzero_si128()); }
  static Ints widen_hi_u16(Ints a) { return _mm_unpackhi_epi16(a, _mm_setzero_si128()); }
  static Ints narrow_i16_to_u8(Ints lo, Ints hi) { return _mm_packus_epi16(lo, hi); }
  static Ints narrow_i32_to_i16(Ints lo, Ints hi) { return _mm_packs_epi32(lo, hi); }

  // Each 32-bit lane's low byte copied to all four of its bytes.
  static Ints spread_low_byte_of_lanes32(Ints a) {
    const __m128i two = _mm_or_si128(a, _mm_slli_epi32(a, 8));
    return _mm_or_si128(two, _mm_slli_epi32(two, 16));
  }

  static Ints lanes32_div_trunc_f32(Ints num, Ints den) {
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(num), _mm_cvtepi32_ps(den)));
  }

  // 32-bit lanes to doubles and back, half a register of lanes at a time.
  static Doubles lo_lanes32_to_f64(Ints a) { return _mm_cvtepi32_pd(a); }
  static Doubles hi_lanes32_to_f64(Ints a) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(a, a)); }
  static Ints trunc_f64_to_lanes32(Doubles lo, Doubles hi) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
  }
  static Doubles splat_f64(double x) { return _mm_set1_pd(x); }
  static Doubles add_f64(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
  static Doubles sub_f64(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
  static Doubles mul_f64(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
  static Doubles div_f64(Doubles a, Doubles b) { return _mm_div_pd(a, b); }
  // All-ones 64-bit lanes where the 32-bit lanes of `mask` (low or high half) are all-ones.
  static Doubles lo_lanes32_mask_to_f64(Ints mask) {
    return _mm_castsi128_pd(_mm_unpacklo_epi32(mask, mask));
  }
  static Doubles hi_lanes32_mask_to_f64(Ints mask) {
    return _mm_castsi128_pd(_mm_unpackhi_epi32(mask, mask));
  }
  static Doubles select_f64(Doubles mask, Doubles if_set, Doubles if_clear) {
    return _mm_or_pd(_mm_and_pd(mask, if_set), _mm_andnot_pd(mask, if_clear));
  }

  // Interleaves bytes of a and b in memory order: a0 b0 a1 b1 ...; `first` gets the first
  // kBytes of the result.
  static void interleave_u8(Ints a, Ints b, Ints& first, Ints& second) {
    first = _mm_unpacklo_epi8(a, b);
    second = _mm_unpackhi_epi8(a, b);
  }

  // Colour pixels of 3 bytes: kLanes32 of them from 3 * kLanes32 (+4 read, ignored) bytes into one
  // 32-bit lane each, and back.
  LIGHTBLEND_WIDE_LOAD static Ints load_rgb_to_lanes32(const std::uint8_t* p) {
    return rgb_bytes_to_lanes32(load(p));
  }
  static void store_lanes32_as_rgb(std::uint8_t* p, Ints v) {
    // Per 64-bit half: pixel 0 in bytes 0-2, pixel 1 moved down to bytes 3-5.
    const __m128i low = _mm_and_si128(v, _mm_set1_epi64x(0x0000000000FFFFFF));
    const __m128i high = _mm_srli_epi64(_mm_and_si128(v, _mm_set1_epi64x(0x00FFFFFF00000000)), 8);
    const __m128i pairs = _mm_or_si128(low, high);
    const __m128i packed =
        _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    store_u32(p + 8, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8))));
  }

  // For the merge loop

  // float32 lanes, kLanes32 to a register. Exact on integers below 2^24, which are all the merge
  // gives them.
  using Floats = __m128;
  static Floats lanes32_to_f32(Ints a) { return _mm_cvtepi32_ps(a); }
  // Truncated toward zero.
  static Ints trunc_f32_to_lanes32(Floats a) { return _mm_cvttps_epi32(a); }
  static Floats splat_f32(float x) { return _mm_set1_ps(x); }
  static Floats add_f32(Floats a, Floats b) { return _mm_add_ps(a, b); }
  static Floats sub_f32(Floats a, Floats b) { return _mm_sub_ps(a, b); }
  static Floats mul_f32(Floats a, Floats b) { return _mm_mul_ps(a, b); }
  static Floats max_f32(Floats a, Floats b) { return _mm_max_ps(a, b); }
  // 1 / a, to a relative error of at most 1.5 * 2^-12 on every processor.
  static Floats reciprocal_estimate_f32(Floats a) { return _mm_rcp_ps(a); }
  static Ints gt_f32(Floats a, Floats b) { return _mm_castps_si128(_mm_cmpgt_ps(a, b)); }
  static Ints eq_f32(Floats a, Floats b) { return _mm_castps_si128(_mm_cmpeq_ps(a, b)); }

  static Ints add_i32(Ints a, Ints b) { return _mm_add_epi32(a, b); }
  static Ints sub_i32(Ints a, Ints b) { return _mm_sub_epi32(a, b); }
  static bool any_set(Ints mask) { return _mm_movemask_epi8(mask) != 0; }
  static bool all_zero(Ints a) { return all_set(eq_u8(a, zero())); }
  // Bit q set where any byte lane of quarter q (as Quarters widens them) is set in `mask`.
  static unsigned quarters_with_any(Ints mask) {
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(mask));
    return ((bits & 0x000F) != 0) | ((bits & 0x00F0) != 0) << 1 | ((bits & 0x0F00) != 0) << 2 |
           ((bits & 0xF000) != 0) << 3;
  }

  // Byte c of each 32-bit lane, as the lane's value.
  template <int c>
  static Ints byte_of_lanes32(Ints a) {
    if constexpr (c == 3) {
      return _mm_srli_epi32(a, 24);
    } else {
      return _mm_and_si128(_mm_srli_epi32(a, 8 * c), _mm_set1_epi32(0xFF));
    }
  }

  // Pixels to 32-bit lanes, one each, reading exactly their bytes: kLanes32 colour pixels of 3
  // bytes; of 4 bytes but for the last pixel's fourth (which the lane gets as 0); grey pixels of
  // 2 bytes (value, alpha) into the lane's bytes 0 and 1.
  static Ints load_exactly_rgb_to_lanes32(const std::uint8_t* p) {
    return rgb_bytes_to_lanes32(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_cvtsi32_si128(static_cast<int>(load_u32(p + 8)))));
  }
  LIGHTBLEND_WIDE_LOAD static Ints load_exactly_rgbx_to_lanes32(const std::uint8_t* p) {
    const __m128i last =
        _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 7)), 8);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), last);
  }
  LIGHTBLEND_WIDE_LOAD static Ints load_grey_alpha_to_lanes32(const std::uint8_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128());
  }
  // The low 16 bits of each 32-bit lane, 2 * kLanes32 bytes, to p.
  static void store_lanes32_as_u16(std::uint8_t* p, Ints a) {
    const __m128i signed_low = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(signed_low, signed_low));
  }
  // The even and the odd bytes of 2 * kBytes bytes, in memory order; undone by interleave_u8.
  static void deinterleave_u8(Ints first, Ints second, Ints& evens, Ints& odds) {
    const __m128i low_bytes = _mm_set1_epi16(0xFF);
    evens = _mm_packus_epi16(_mm_and_si128(first, low_bytes), _mm_and_si128(second, low_bytes));
    odds = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
  }

  // For the blend loop

  // Whether select() is a single instruction (it is three without AVX2's byte blend).
  static constexpr bool kSelectsInOneOperation = false;

  // Bytes modulo 256; saturating to 0..255; rounded up halves, (a + b + 1) / 2.
  LIGHTBLEND_ALWAYS_INLINE static Ints sub_u8(Ints a, Ints b) { return _mm_sub_epi8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints adds_u8(Ints a, Ints b) { return _mm_adds_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints subs_u8(Ints a, Ints b) { return _mm_subs_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints avg_u8(Ints a, Ints b) { return _mm_avg_epu8(a, b); }

  // Bytes 0 to n - 1 at p (0 < n <= kBytes) in the register, the others unspecified, reading no
  // other byte; and back, writing no other byte.
  LIGHTBLEND_ALWAYS_INLINE static Ints load_first(const std::uint8_t* p, int n) {
    return load_first_bytes(p, n);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, Ints v, int n) {
    store_first_bytes(p, v, n);
  }

  template <int i>
  LIGHTBLEND_ALWAYS_INLINE static std::uint32_t lane32(Ints v) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4 * i)));
  }

  // The first kLanes32 bytes, one to each 32-bit lane in order.
  LIGHTBLEND_ALWAYS_INLINE static Ints bytes_to_lanes32(Ints a) {
    return widen_lo_u16(widen_lo_u8(a));
  }

  // The first kLanes32 colour pixels of 3 bytes, one to each 32-bit lane.
  LIGHTBLEND_ALWAYS_INLINE static Ints rgb_bytes_to_lanes32(Ints x) {
    const __m128i p01 = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    return _mm_unpacklo_epi64(p01, p23);
  }

  // The even bytes of a, then the odd bytes of b, in memory order.
  LIGHTBLEND_ALWAYS_INLINE static Ints even_then_odd_bytes(Ints a, Ints b) {
    return _mm_packus_epi16(_mm_and_si128(a, _mm_set1_epi16(0xFF)), _mm_srli_epi16(b, 8));
  }
};

}  // namespace
}  // namespace lightblend::sse2
