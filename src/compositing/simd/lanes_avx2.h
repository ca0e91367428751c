// AVX2 lanes: the interface of the SSE2 lanes (lanes_sse2.h) at 32 bytes a register and four
// doubles.
// Widening and narrowing work within each 128-bit half, as in the instruction set; loads and
// stores of pixels are in memory order.
//
// Include only from the AVX2 path's translation unit, the one compiled for AVX2; like everything
// it compiles, this lives in the namespace of its instruction set.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "compositing/lanes.h"
#include "compositing/simd/first_bytes.h"
#include "compositing/simd/lanes_avx2_shuffles.h"
#include "compositing/simd/memory_access.h"

namespace lightblend::avx2 {
namespace {

// Supplies the AVX2 form of the operations that the kernels and run loops call through a lane
// type, each a static function over values held in registers. Nothing here keeps state: pixels
// come in through a load, pass through byte, 16-bit, 32-bit or floating-point steps, and leave
// through a store. Many AVX2 instructions work on the two 128-bit halves separately, so functions
// that promise memory order add a permute across the halves, while widenings and narrowings leave
// it out and must be used in matching pairs. Loads and stores accept unaligned pointers.
struct Lanes : ByteShuffles {
  using Ints = __m256i;
  using Doubles = __m256d;
  static constexpr int kBytes = 32;
  static constexpr int kLanes32 = kBytes / 4;

  LIGHTBLEND_WIDE_LOAD static Ints load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store(std::uint8_t* p, Ints v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }

  // Reads exactly 8 bytes, one for each 32-bit lane, and fills the upper three bytes of each lane
  // with zeros.
  static Ints load_u8_to_lanes32(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static Ints set_lanes32(const std::uint32_t (&w)[kLanes32]) {
    Ints v;
    std::memcpy(&v, w, sizeof v);
    return v;
  }
  static Ints set_bytes(const std::uint8_t (&b)[kBytes]) {
    Ints v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }

  static Ints zero() { return _mm256_setzero_si256(); }
  static Ints splat_u8(std::uint8_t x) { return _mm256_set1_epi8(static_cast<char>(x)); }
  static Ints splat_u16(std::uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static Ints splat_i32(std::int32_t x) { return _mm256_set1_epi32(x); }

  static Ints bit_and(Ints a, Ints b) { return _mm256_and_si256(a, b); }
  static Ints bit_or(Ints a, Ints b) { return _mm256_or_si256(a, b); }
  static Ints bit_xor(Ints a, Ints b) { return _mm256_xor_si256(a, b); }
  static Ints and_not(Ints mask, Ints b) { return _mm256_andnot_si256(mask, b); }
  // The instruction looks only at the top bit of each mask byte, so it equals a bitwise select
  // only while every mask byte is 0x00 or 0xFF. It takes the value for a clear mask first, hence
  // the swapped arguments.
  static Ints select(Ints mask, Ints if_set, Ints if_clear) {
    return _mm256_blendv_epi8(if_clear, if_set, mask);
  }

  static Ints add_u8(Ints a, Ints b) { return _mm256_add_epi8(a, b); }
  static Ints min_u8(Ints a, Ints b) { return _mm256_min_epu8(a, b); }
  static Ints max_u8(Ints a, Ints b) { return _mm256_max_epu8(a, b); }
  static Ints eq_u8(Ints a, Ints b) { return _mm256_cmpeq_epi8(a, b); }
  static Ints gt_i8(Ints a, Ints b) { return _mm256_cmpgt_epi8(a, b); }
  // The movemask gathers the top bit of all 32 bytes, and 32 ones read as an int are -1.
  static bool all_set(Ints mask) { return _mm256_movemask_epi8(mask) == -1; }

  static Ints add_u16(Ints a, Ints b) { return _mm256_add_epi16(a, b); }
  static Ints sub_u16(Ints a, Ints b) { return _mm256_sub_epi16(a, b); }
  static Ints mullo_u16(Ints a, Ints b) { return _mm256_mullo_epi16(a, b); }
  static Ints mulhi_u16(Ints a, Ints b) { return _mm256_mulhi_epu16(a, b); }
  static Ints shr_u16(Ints a, int n) { return _mm256_srli_epi16(a, n); }

  static Ints eq_i32(Ints a, Ints b) { return _mm256_cmpeq_epi32(a, b); }
  static Ints shl_i32(Ints a, int n) { return _mm256_slli_epi32(a, n); }
  static Ints shr_u32(Ints a, int n) { return _mm256_srli_epi32(a, n); }

  static Ints widen_lo_u8(Ints a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
  static Ints widen_hi_u8(Ints a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
  static Ints widen_lo_u16(Ints a) { return _mm256_unpacklo_epi16(a, _mm256_setzero_si256()); }
  static Ints widen_hi_u16(Ints a) { return _mm256_unpackhi_epi16(a, _mm256_setzero_si256()); }
  // The inputs are read as signed: 300 becomes 255 and -5 becomes 0. Packing lo and hi half by
  // half puts the bytes back where widen_lo_u8 and widen_hi_u8 took them from.
  static Ints narrow_i16_to_u8(Ints lo, Ints hi) { return _mm256_packus_epi16(lo, hi); }
  static Ints narrow_i32_to_i16(Ints lo, Ints hi) { return _mm256_packs_epi32(lo, hi); }

  static Doubles lo_lanes32_to_f64(Ints a) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(a)); }
  static Doubles hi_lanes32_to_f64(Ints a) {
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1));
  }
  // Lanes 0 to 3 come from lo and 4 to 7 from hi, matching lo_lanes32_to_f64 and
  // hi_lanes32_to_f64. Fractions are dropped toward zero.
  static Ints trunc_f64_to_lanes32(Doubles lo, Doubles hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(lo)),
                                   _mm256_cvttpd_epi32(hi), 1);
  }
  static Doubles splat_f64(double x) { return _mm256_set1_pd(x); }
  static Doubles add_f64(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
  static Doubles sub_f64(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
  static Doubles mul_f64(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
  static Doubles div_f64(Doubles a, Doubles b) { return _mm256_div_pd(a, b); }
  // Sign extension turns a lane of 32 ones into 64 ones. Zero extension would leave the top bit
  // clear, and that is the bit select_f64 tests.
  static Doubles lo_lanes32_mask_to_f64(Ints mask) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(mask)));
  }
  static Doubles hi_lanes32_mask_to_f64(Ints mask) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(mask, 1)));
  }
  static Doubles select_f64(Doubles mask, Doubles if_set, Doubles if_clear) {
    return _mm256_blendv_pd(if_clear, if_set, mask);
  }

  static void interleave_u8(Ints a, Ints b, Ints& first, Ints& second) {
    const __m256i lo = _mm256_unpacklo_epi8(a, b);  // bytes 0-7 and 16-23 of each
    const __m256i hi = _mm256_unpackhi_epi8(a, b);  // bytes 8-15 and 24-31
    // 0x20 joins the low halves of lo and hi, giving bytes 0 to 15 of a and b in turn; 0x31 joins
    // the high halves, giving bytes 16 to 31.
    first = _mm256_permute2x128_si256(lo, hi, 0x20);
    second = _mm256_permute2x128_si256(lo, hi, 0x31);
  }

  // For the merge loop

  using Floats = __m256;
  static Floats lanes32_to_f32(Ints a) { return _mm256_cvtepi32_ps(a); }
  static Ints trunc_f32_to_lanes32(Floats a) { return _mm256_cvttps_epi32(a); }
  static Floats splat_f32(float x) { return _mm256_set1_ps(x); }
  static Floats add_f32(Floats a, Floats b) { return _mm256_add_ps(a, b); }
  static Floats sub_f32(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
  static Floats mul_f32(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
  static Floats max_f32(Floats a, Floats b) { return _mm256_max_ps(a, b); }
  static Floats reciprocal_estimate_f32(Floats a) { return _mm256_rcp_ps(a); }
  // The comparison is ordered, so a lane with a NaN on either side yields zeros.
  static Ints gt_f32(Floats a, Floats b) {
    return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ));
  }
  static Ints eq_f32(Floats a, Floats b) {
    return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_EQ_OQ));
  }

  static Ints add_i32(Ints a, Ints b) { return _mm256_add_epi32(a, b); }
  static Ints sub_i32(Ints a, Ints b) { return _mm256_sub_epi32(a, b); }
  // Tests every bit of the register, not only the top bit of each byte as all_set does.
  static bool any_set(Ints mask) { return !_mm256_testz_si256(mask, mask); }
  static bool all_zero(Ints a) { return _mm256_testz_si256(a, a); }
  // Quarter q is bytes 4q to 4q + 3 of each 128-bit half.
  static unsigned quarters_with_any(Ints mask) {
    const auto all = static_cast<unsigned>(_mm256_movemask_epi8(mask));
    // Folds the upper half's bits onto the lower's, since a quarter has four bytes in each half.
    // If only byte 21 is set, bit 21 folds to bit 5, which lies in 0x00F0, and the result is 2:
    // quarter 1 alone.
    const unsigned bits = (all | all >> 16) & 0xFFFF;
    return ((bits & 0x000F) != 0) | ((bits & 0x00F0) != 0) << 1 | ((bits & 0x0F00) != 0) << 2 |
           ((bits & 0xF000) != 0) << 3;
  }

  // Each half from a load of its own: 16 bytes from p, and 16 bytes ending at the last byte
  // the half needs.
  static Ints load_exactly_rgb_to_lanes32(const std::uint8_t* p) {
    // Eight pixels take 24 bytes. The second load covers bytes 8 to 23, so it ends with the last
    // pixel; a load from byte 12, where pixel 4 starts, would run four bytes past it.
    const __m256i halves =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load_128(p)), load_128(p + 8), 1);
    // Indices count within each half. Pixel 4 starts at byte 12, which is byte 4 of the second
    // load, so the upper half's indices start at 4. Each -1 puts a zero in the lane's fourth byte.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4,
                                            5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(halves, spread);
  }
  LIGHTBLEND_WIDE_LOAD static Ints load_exactly_rgbx_to_lanes32(const std::uint8_t* p) {
    // The second load reads bytes 15 to 30, leaving out byte 31, the last pixel's fourth. Shifting
    // down by one drops byte 15, puts byte 16 at the start of the half and brings in a zero for
    // byte 31.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load_128(p)),
                                   _mm_srli_si128(load_128(p + 15), 1), 1);
  }
  LIGHTBLEND_WIDE_LOAD static Ints load_grey_alpha_to_lanes32(const std::uint8_t* p) {
    return _mm256_cvtepu16_epi32(load_128(p));
  }
  static void deinterleave_u8(Ints first, Ints second, Ints& evens, Ints& odds) {
    // Masking, like the shift by 8 for the odd bytes, keeps each 16-bit lane within 0 to 255, so
    // the saturating pack changes no value.
    const __m256i low_bytes = _mm256_set1_epi16(0xFF);
    const __m256i e = _mm256_packus_epi16(_mm256_and_si256(first, low_bytes),
                                          _mm256_and_si256(second, low_bytes));
    const __m256i o =
        _mm256_packus_epi16(_mm256_srli_epi16(first, 8), _mm256_srli_epi16(second, 8));
    // 0xD8 takes the 64-bit parts in the order 0, 2, 1, 3, which puts all of first's bytes before
    // second's.
    evens = _mm256_permute4x64_epi64(e, 0xD8);  // the packs interleave the halves
    odds = _mm256_permute4x64_epi64(o, 0xD8);
  }

  // For the blend loop

  // Whether select() is a single instruction (it is three without AVX2's byte blend).
  static constexpr bool kSelectsInOneOperation = true;

  // Bytes modulo 256; saturating to 0..255; rounded up halves, (a + b + 1) / 2.
  LIGHTBLEND_ALWAYS_INLINE static Ints sub_u8(Ints a, Ints b) { return _mm256_sub_epi8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints adds_u8(Ints a, Ints b) { return _mm256_adds_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints subs_u8(Ints a, Ints b) { return _mm256_subs_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints avg_u8(Ints a, Ints b) { return _mm256_avg_epu8(a, b); }

  // Needs 0 < n <= 32. With n = 20, the low half takes 16 bytes and the high half the remaining 4.
  LIGHTBLEND_ALWAYS_INLINE static Ints load_first(const std::uint8_t* p, int n) {
    if (n == kBytes) {
      return load(p);
    }
    if (n <= 16) {
      // The cast leaves the upper 16 bytes undefined, so callers may rely only on the first n
      // bytes.
      return _mm256_castsi128_si256(load_first_bytes(p, n));
    }
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load_first_bytes(p, 16)),
                                   load_first_bytes(p + 16, n - 16), 1);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, Ints v, int n) {
    if (n == kBytes) {
      store(p, v);
    } else if (n <= 16) {
      store_first_bytes(p, _mm256_castsi256_si128(v), n);
    } else {
      // Here n is 17 to 31, so the low half is written whole and the second call gets 1 to 15
      // bytes, never zero.
      store_first_bytes(p, _mm256_castsi256_si128(v), 16);
      store_first_bytes(p + 16, _mm256_extracti128_si256(v, 1), n - 16);
    }
  }

  template <int i>
  LIGHTBLEND_ALWAYS_INLINE static std::uint32_t lane32(Ints v) {
    // Lane 6, for example, is element 2 of the upper half. The choice depends only on the template
    // argument, as the extract needs a constant index.
    const __m128i half = i < 4 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    return static_cast<std::uint32_t>(i % 4 == 0 ? _mm_cvtsi128_si32(half)
                                                 : _mm_extract_epi32(half, i % 4));
  }

  LIGHTBLEND_ALWAYS_INLINE static Ints bytes_to_lanes32(Ints a) {
    return _mm256_cvtepu8_epi32(_mm256_castsi256_si128(a));
  }

  // The evens of a fill bytes 0 to 15 and the odds of b bytes 16 to 31. For grey pairs b is loaded
  // from p + 31, so its odd bytes are p[32], p[34] up to p[62]: the pixels that follow those from
  // a.
  LIGHTBLEND_ALWAYS_INLINE static Ints even_then_odd_bytes(Ints a, Ints b) {
    const __m256i packed =
        _mm256_packus_epi16(_mm256_and_si256(a, _mm256_set1_epi16(0xFF)), _mm256_srli_epi16(b, 8));
    return _mm256_permute4x64_epi64(packed, 0xD8);  // the pack interleaves the halves
  }

  // Bytes of a and b in turn, 16-bit lane by 16-bit lane, as the widenings order them.
  LIGHTBLEND_ALWAYS_INLINE static Ints interleave_lo_u8(Ints a, Ints b) {
    return _mm256_unpacklo_epi8(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints interleave_hi_u8(Ints a, Ints b) {
    return _mm256_unpackhi_epi8(a, b);
  }
  // Each 16-bit lane: a's two bytes, unsigned, times b's two bytes, signed, summed; the sums
  // saturate to 16 bits.
  LIGHTBLEND_ALWAYS_INLINE static Ints madd_u8_i8(Ints a, Ints b) {
    return _mm256_maddubs_epi16(a, b);
  }

 private:
  LIGHTBLEND_WIDE_LOAD static __m128i load_128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
};

}  // namespace
}  // namespace lightblend::avx2
