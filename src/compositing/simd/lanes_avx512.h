// AVX-512 lanes (F, BW and VL): 64 bytes a register. Only the operations that the four-byte
// colour forms of blend and merge use, with their kernels and mixes: the tier supplies those
// forms alone and leaves every other one to the AVX2 path, so this type is not a whole lane type
// (lane_interface.h) and need not be.
//
// Compares give opmasks, which are turned back into byte masks so that the kernels' formulas
// hold unchanged. Widenings and narrowings work within 128-bit quarters, as in the instruction
// set; loads and stores are in memory order.
//
// Include only from the AVX-512 path's translation unit; like everything it compiles, this lives
// in the namespace of its instruction set.
#pragma once

// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the merge source of their
// unmasked forms, which its own warning then reports wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstdint>

#include "compositing/lanes.h"
#include "compositing/simd/memory_access.h"

namespace lightblend::avx512 {
namespace {

// The opmask of bytes 0 to n - 1 (0 <= n <= 64). From a vector compare, never through a general
// register: 32-bit code holds a 64-bit mask in a register pair, and GCC moves it to an opmask
// register through memory, a stall on every use.
LIGHTBLEND_ALWAYS_INLINE __mmask64 first_bytes_mask(int n) {
  const __m512i index = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm512_cmpgt_epi8_mask(_mm512_set1_epi8(static_cast<char>(n)), index);
}

struct Lanes {
  using Ints = __m512i;
  using Doubles = __m512d;
  using Floats = __m512;
  static constexpr int kBytes = 64;
  static constexpr int kLanes32 = kBytes / 4;
  static constexpr bool kSelectsInOneOperation = true;

  // May cover the spare bytes between pixels (memory_access.h).
  LIGHTBLEND_WIDE_LOAD static Ints load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, Ints v) { _mm512_storeu_si512(p, v); }
  // Masked bytes are neither read nor written, and fault on no page.
  LIGHTBLEND_ALWAYS_INLINE static Ints load_first(const std::uint8_t* p, int n) {
    return _mm512_maskz_loadu_epi8(first_bytes_mask(n), p);
  }
  // The pixels of four bytes up to the last one's third byte.
  LIGHTBLEND_ALWAYS_INLINE static Ints load_exactly_rgbx_to_lanes32(const std::uint8_t* p) {
    return _mm512_maskz_loadu_epi8(first_bytes_mask(kBytes - 1), p);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints load_u8_to_lanes32(const std::uint8_t* p) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints bytes_to_lanes32(Ints a) {
    return _mm512_cvtepu8_epi32(_mm512_castsi512_si128(a));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints spread_low_byte_of_lanes32(Ints a) {
    const __m512i low_byte = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000);
    return _mm512_shuffle_epi8(a, low_byte);
  }

  LIGHTBLEND_ALWAYS_INLINE static Ints zero() { return _mm512_setzero_si512(); }
  LIGHTBLEND_ALWAYS_INLINE static Ints splat_u8(std::uint8_t x) {
    return _mm512_set1_epi8(static_cast<char>(x));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints splat_u16(std::uint16_t x) {
    return _mm512_set1_epi16(static_cast<short>(x));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints splat_i32(std::int32_t x) { return _mm512_set1_epi32(x); }

  LIGHTBLEND_ALWAYS_INLINE static Ints bit_and(Ints a, Ints b) { return _mm512_and_si512(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints bit_or(Ints a, Ints b) { return _mm512_or_si512(a, b); }
  // As ternary logic with a in the output register: GCC compiles a plain xor with all ones as a
  // ternary-logic NOT whose output register is also an input, a false dependency on whatever that
  // register last held, which chained the blocks of a run (2-4 times slower).
  LIGHTBLEND_ALWAYS_INLINE static Ints bit_xor(Ints a, Ints b) {
    return _mm512_ternarylogic_epi32(a, b, b, 0x3C);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints and_not(Ints mask, Ints b) {
    return _mm512_andnot_si512(mask, b);
  }
  // Bitwise, in one ternary-logic instruction: mask ? if_set : if_clear.
  LIGHTBLEND_ALWAYS_INLINE static Ints select(Ints mask, Ints if_set, Ints if_clear) {
    return _mm512_ternarylogic_epi32(mask, if_set, if_clear, 0xCA);
  }

  // Tests of opmasks: kortest sets the carry flag where every bit is set, so no 64-bit mask is
  // moved to general registers.
  LIGHTBLEND_ALWAYS_INLINE static bool all_set(Ints mask) {
    const __mmask64 set = _mm512_movepi8_mask(mask);
    return _kortestc_mask64_u8(set, set) != 0;
  }
  LIGHTBLEND_ALWAYS_INLINE static bool all_zero(Ints a) {
    return _mm512_test_epi64_mask(a, a) == 0;
  }
  LIGHTBLEND_ALWAYS_INLINE static bool any_set(Ints mask) { return !all_zero(mask); }

  LIGHTBLEND_ALWAYS_INLINE static Ints add_u8(Ints a, Ints b) { return _mm512_add_epi8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints adds_u8(Ints a, Ints b) { return _mm512_adds_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints subs_u8(Ints a, Ints b) { return _mm512_subs_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints min_u8(Ints a, Ints b) { return _mm512_min_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints max_u8(Ints a, Ints b) { return _mm512_max_epu8(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints eq_u8(Ints a, Ints b) {
    return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints gt_i8(Ints a, Ints b) {
    return _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a, b));
  }

  LIGHTBLEND_ALWAYS_INLINE static Ints add_u16(Ints a, Ints b) { return _mm512_add_epi16(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints mulhi_u16(Ints a, Ints b) {
    return _mm512_mulhi_epu16(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints shr_u16(Ints a, int n) {
    return _mm512_srli_epi16(a, static_cast<unsigned>(n));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints add_i32(Ints a, Ints b) { return _mm512_add_epi32(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints sub_i32(Ints a, Ints b) { return _mm512_sub_epi32(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints eq_i32(Ints a, Ints b) {
    return lanes32_of(_mm512_cmpeq_epi32_mask(a, b));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints shl_i32(Ints a, int n) {
    return _mm512_slli_epi32(a, static_cast<unsigned>(n));
  }
  // Two shifts rather than a mask: no register held for a constant, of which 32-bit code has 8.
  template <int c>
  LIGHTBLEND_ALWAYS_INLINE static Ints byte_of_lanes32(Ints a) {
    return _mm512_srli_epi32(_mm512_slli_epi32(a, 24 - 8 * c), 24);
  }

  // Doubles, for the merge's rare halves: the low and high eight 32-bit lanes in memory order.
  LIGHTBLEND_ALWAYS_INLINE static Doubles lo_lanes32_to_f64(Ints a) {
    return _mm512_cvtepi32_pd(_mm512_castsi512_si256(a));
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles hi_lanes32_to_f64(Ints a) {
    return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints trunc_f64_to_lanes32(Doubles lo, Doubles hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(lo)),
                              _mm512_cvttpd_epi32(hi), 1);
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles lo_lanes32_mask_to_f64(Ints mask) {
    return _mm512_castsi512_pd(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(mask)));
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles hi_lanes32_mask_to_f64(Ints mask) {
    return _mm512_castsi512_pd(_mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(mask, 1)));
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles splat_f64(double x) { return _mm512_set1_pd(x); }
  LIGHTBLEND_ALWAYS_INLINE static Doubles add_f64(Doubles a, Doubles b) {
    return _mm512_add_pd(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles sub_f64(Doubles a, Doubles b) {
    return _mm512_sub_pd(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles mul_f64(Doubles a, Doubles b) {
    return _mm512_mul_pd(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles div_f64(Doubles a, Doubles b) {
    return _mm512_div_pd(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Doubles select_f64(Doubles mask, Doubles if_set,
                                                     Doubles if_clear) {
    return _mm512_castsi512_pd(select(_mm512_castpd_si512(mask), _mm512_castpd_si512(if_set),
                                      _mm512_castpd_si512(if_clear)));
  }

  // float32 lanes, for the merge's alpha mix. The reciprocal estimate is vrcp14ps, within 2^-14.
  LIGHTBLEND_ALWAYS_INLINE static Floats lanes32_to_f32(Ints a) { return _mm512_cvtepi32_ps(a); }
  LIGHTBLEND_ALWAYS_INLINE static Ints trunc_f32_to_lanes32(Floats a) {
    return _mm512_cvttps_epi32(a);
  }
  LIGHTBLEND_ALWAYS_INLINE static Floats splat_f32(float x) { return _mm512_set1_ps(x); }
  LIGHTBLEND_ALWAYS_INLINE static Floats add_f32(Floats a, Floats b) { return _mm512_add_ps(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Floats sub_f32(Floats a, Floats b) { return _mm512_sub_ps(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Floats mul_f32(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Floats max_f32(Floats a, Floats b) { return _mm512_max_ps(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Floats reciprocal_estimate_f32(Floats a) {
    return _mm512_rcp14_ps(a);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints gt_f32(Floats a, Floats b) {
    return lanes32_of(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ));
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints eq_f32(Floats a, Floats b) {
    return lanes32_of(_mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ));
  }

  LIGHTBLEND_ALWAYS_INLINE static Ints narrow_i16_to_u8(Ints lo, Ints hi) {
    return _mm512_packus_epi16(lo, hi);
  }
  // Bytes of a and b in turn, 16-bit lane by 16-bit lane, as the narrowing orders them.
  LIGHTBLEND_ALWAYS_INLINE static Ints interleave_lo_u8(Ints a, Ints b) {
    return _mm512_unpacklo_epi8(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints interleave_hi_u8(Ints a, Ints b) {
    return _mm512_unpackhi_epi8(a, b);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints madd_u8_i8(Ints a, Ints b) {
    return _mm512_maddubs_epi16(a, b);
  }

  // x * 256 div d (d >= 1) saturated to 255 for every byte, as below.
  LIGHTBLEND_ALWAYS_INLINE static Ints div_scaled_u8_f32(Ints x, Ints d) {
    const auto quarter = [&](char q) {
      return quotient_of_lanes(x, d, byte_to_lanes32(4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3));
    };
    return _mm512_packus_epi16(_mm512_packs_epi32(quarter(0), quarter(1)),
                               _mm512_packs_epi32(quarter(2), quarter(3)));
  }

  // x * 256 div d (d >= 1) saturated to 255 for the first three bytes of each 32-bit lane; the
  // fourth bytes' results are 0. float32 division truncated, as in the AVX2 lanes, with the
  // rounding fixed in the instructions and exceptions suppressed: the host's floating-point
  // environment cannot change the result, so no environment need be set. The operands are
  // integers below 2^16, which no rounding mode, flush-to-zero or denormals-are-zero changes.
  LIGHTBLEND_ALWAYS_INLINE static Ints div_scaled_u8_f32_but_fourth_bytes(Ints x, Ints d) {
    const __m512i packed = _mm512_packus_epi16(
        _mm512_packs_epi32(quotient_of_lanes(x, d, byte_to_lanes32(0, 1, 2, 4)),
                           quotient_of_lanes(x, d, byte_to_lanes32(5, 6, 8, 9))),
        _mm512_packs_epi32(quotient_of_lanes(x, d, byte_to_lanes32(10, 12, 13, 14)),
                           _mm512_setzero_si512()));
    constexpr char z = -1;
    return _mm512_shuffle_epi8(packed, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                           0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z)));
  }

 private:
  // Lanes all ones where the opmask's bit is set (AVX-512F has no move of an opmask to lanes).
  LIGHTBLEND_ALWAYS_INLINE static Ints lanes32_of(__mmask16 mask) {
    return _mm512_maskz_mov_epi32(mask, _mm512_set1_epi32(-1));
  }
  // Shuffle indices that put bytes a, b, c and e of each 128-bit quarter into the 32-bit lanes'
  // low bytes.
  LIGHTBLEND_ALWAYS_INLINE static __m512i byte_to_lanes32(char a, char b, char c, char e) {
    constexpr char z = -1;
    return _mm512_broadcast_i32x4(_mm_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, e, z, z, z));
  }
  // Per 32-bit lane: (byte of x * 256) div (byte of d), the bytes picked by `low_bytes`.
  LIGHTBLEND_ALWAYS_INLINE static __m512i quotient_of_lanes(__m512i x, __m512i d,
                                                            __m512i low_bytes) {
    constexpr int kExact = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m512i dividend = _mm512_slli_epi32(_mm512_shuffle_epi8(x, low_bytes), 8);
    const __m512i divisor = _mm512_shuffle_epi8(d, low_bytes);
    const __m512 quotient = _mm512_div_round_ps(_mm512_cvt_roundepi32_ps(dividend, kExact),
                                                _mm512_cvt_roundepi32_ps(divisor, kExact), kExact);
    return _mm512_cvtt_roundps_epi32(quotient, _MM_FROUND_NO_EXC);
  }
};

}  // namespace
}  // namespace lightblend::avx512
