// WebAssembly SIMD128 lanes: the SSE2 lane type's interface (lanes_sse2.h) over <wasm_simd128.h>,
// 16 bytes a register, plus the byte shuffles that SSE2 lacks and that the packed three-byte
// colour blocks and the float32 division of bytes use.
//
// What SIMD128 lacks is built from what it has, exactly: the high half of a 16-bit product from
// the widening multiplies (the mixes divide by 255 without it), the reciprocal from a division.
// A truncating conversion saturates here where SSE2 gives 0x80000000; the pixel code converts
// only values within range.
//
// Include only from the SIMD128 path's translation unit, like the other lane types.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

#include "compositing/lanes.h"
#include "compositing/simd/first_bytes_simd128.h"

namespace lightblend::simd128 {
namespace {

struct Lanes {
  using Ints = v128_t;
  using Doubles = v128_t;
  static constexpr int kBytes = 16;
  static constexpr int kLanes32 = kBytes / 4;

  LIGHTBLEND_ALWAYS_INLINE static Ints load(const std::uint8_t* p) { return wasm_v128_load(p); }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, Ints v) { wasm_v128_store(p, v); }

  static Ints load_u8_to_lanes32(const std::uint8_t* p) {
    return wasm_u32x4_extend_low_u16x8(wasm_u16x8_extend_low_u8x16(wasm_v128_load32_zero(p)));
  }
  static Ints set_lanes32(const std::uint32_t (&w)[kLanes32]) {
    return wasm_u32x4_make(w[0], w[1], w[2], w[3]);
  }
  static Ints set_bytes(const std::uint8_t (&b)[kBytes]) { return wasm_v128_load(b); }

  static Ints zero() { return opaque(wasm_i64x2_const(0, 0)); }
  static Ints splat_u8(std::uint8_t x) { return opaque(wasm_u8x16_splat(x)); }
  static Ints splat_u16(std::uint16_t x) { return opaque(wasm_u16x8_splat(x)); }
  static Ints splat_i32(std::int32_t x) { return opaque(wasm_i32x4_splat(x)); }

  static Ints bit_and(Ints a, Ints b) { return wasm_v128_and(a, b); }
  static Ints bit_or(Ints a, Ints b) { return wasm_v128_or(a, b); }
  static Ints bit_xor(Ints a, Ints b) { return wasm_v128_xor(a, b); }
  static Ints and_not(Ints mask, Ints b) { return wasm_v128_andnot(b, mask); }  // ~mask & b
  static Ints select(Ints mask, Ints if_set, Ints if_clear) {
    return wasm_v128_bitselect(if_set, if_clear, mask);
  }

  // Through the barrier, x + x stays an addition: the compiler would make it a byte shift, which
  // engines build from a 16-bit shift and a mask.
  static Ints add_u8(Ints a, Ints b) { return wasm_i8x16_add(a, opaque(b)); }
  static Ints min_u8(Ints a, Ints b) { return wasm_u8x16_min(a, b); }
  static Ints max_u8(Ints a, Ints b) { return wasm_u8x16_max(a, b); }
  static Ints eq_u8(Ints a, Ints b) { return wasm_i8x16_eq(a, b); }
  static Ints gt_i8(Ints a, Ints b) { return wasm_i8x16_gt(a, b); }
  // Masks have all bits of a byte set or none, so a byte's being non-zero is its being set.
  static bool all_set(Ints mask) { return wasm_i8x16_all_true(mask); }

  static Ints add_u16(Ints a, Ints b) { return wasm_i16x8_add(a, b); }
  static Ints sub_u16(Ints a, Ints b) { return wasm_i16x8_sub(a, b); }
  static Ints mullo_u16(Ints a, Ints b) { return wasm_i16x8_mul(a, b); }
  static Ints mulhi_u16(Ints a, Ints b) {
    const v128_t lo = wasm_u32x4_extmul_low_u16x8(a, b);
    const v128_t hi = wasm_u32x4_extmul_high_u16x8(a, b);
    return wasm_i16x8_shuffle(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
  }
  // The high half of a product is three operations here, so division by 255 takes avg_u16.
  static constexpr bool kMultipliesHighHalves = false;
  static Ints avg_u16(Ints a, Ints b) { return wasm_u16x8_avgr(a, b); }
  static Ints shl_u16(Ints a, int n) { return wasm_i16x8_shl(a, static_cast<std::uint32_t>(n)); }
  static Ints shr_u16(Ints a, int n) { return wasm_u16x8_shr(a, static_cast<std::uint32_t>(n)); }

  static Ints eq_i32(Ints a, Ints b) { return wasm_i32x4_eq(a, b); }
  static Ints shl_i32(Ints a, int n) { return wasm_i32x4_shl(a, static_cast<std::uint32_t>(n)); }
  static Ints shr_u32(Ints a, int n) { return wasm_u32x4_shr(a, static_cast<std::uint32_t>(n)); }

  // Widening and narrowing, in lane order.
  static Ints widen_lo_u8(Ints a) { return wasm_u16x8_extend_low_u8x16(a); }
  static Ints widen_hi_u8(Ints a) { return wasm_u16x8_extend_high_u8x16(a); }
  static Ints widen_lo_u16(Ints a) { return wasm_u32x4_extend_low_u16x8(a); }
  static Ints widen_hi_u16(Ints a) { return wasm_u32x4_extend_high_u16x8(a); }
  static Ints narrow_i16_to_u8(Ints lo, Ints hi) { return wasm_u8x16_narrow_i16x8(lo, hi); }
  static Ints narrow_i32_to_i16(Ints lo, Ints hi) { return wasm_i16x8_narrow_i32x4(lo, hi); }

  static Ints spread_low_byte_of_lanes32(Ints a) {
    return wasm_i8x16_shuffle(a, a, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  }

  static Ints lanes32_div_trunc_f32(Ints num, Ints den) {
    return trunc_f32_to_lanes32(wasm_f32x4_div(lanes32_to_f32(num), lanes32_to_f32(den)));
  }

  // 32-bit lanes to doubles and back, half a register of lanes at a time.
  static Doubles lo_lanes32_to_f64(Ints a) { return wasm_f64x2_convert_low_i32x4(opaque(a)); }
  static Doubles hi_lanes32_to_f64(Ints a) {
    return wasm_f64x2_convert_low_i32x4(opaque(wasm_i32x4_shuffle(a, a, 2, 3, 2, 3)));
  }
  static Ints trunc_f64_to_lanes32(Doubles lo, Doubles hi) {
    return wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(lo),
                              wasm_i32x4_trunc_sat_f64x2_zero(hi), 0, 1, 4, 5);
  }
  static Doubles splat_f64(double x) { return opaque(wasm_f64x2_splat(x)); }
  static Doubles add_f64(Doubles a, Doubles b) { return wasm_f64x2_add(a, b); }
  static Doubles sub_f64(Doubles a, Doubles b) { return wasm_f64x2_sub(a, b); }
  static Doubles mul_f64(Doubles a, Doubles b) { return wasm_f64x2_mul(a, b); }
  static Doubles div_f64(Doubles a, Doubles b) { return wasm_f64x2_div(a, b); }
  static Doubles lo_lanes32_mask_to_f64(Ints mask) {
    return wasm_i32x4_shuffle(mask, mask, 0, 0, 1, 1);
  }
  static Doubles hi_lanes32_mask_to_f64(Ints mask) {
    return wasm_i32x4_shuffle(mask, mask, 2, 2, 3, 3);
  }
  static Doubles select_f64(Doubles mask, Doubles if_set, Doubles if_clear) {
    return wasm_v128_bitselect(if_set, if_clear, mask);
  }

  // Interleaves bytes of a and b in memory order: a0 b0 a1 b1 ...; `first` gets the first
  // kBytes of the result.
  static void interleave_u8(Ints a, Ints b, Ints& first, Ints& second) {
    first = interleave_lo_u8(a, b);
    second = interleave_hi_u8(a, b);
  }

  // Colour pixels of 3 bytes: kLanes32 of them from 3 * kLanes32 (+4 read, ignored) bytes into one
  // 32-bit lane each, and back. A lane's fourth byte is the next pixel's first, as SSE2's.
  static Ints load_rgb_to_lanes32(const std::uint8_t* p) { return rgb_bytes_to_lanes32(load(p)); }
  static void store_lanes32_as_rgb(std::uint8_t* p, Ints v) {
    const v128_t packed =
        wasm_i8x16_shuffle(v, v, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
    wasm_v128_store64_lane(p, packed, 0);
    wasm_v128_store32_lane(p + 8, packed, 2);
  }

  // For the merge loop

  // float32 lanes, kLanes32 to a register. Exact on integers below 2^24, which are all the merge
  // gives them.
  using Floats = v128_t;
  static Floats lanes32_to_f32(Ints a) { return wasm_f32x4_convert_i32x4(opaque(a)); }
  static Ints trunc_f32_to_lanes32(Floats a) { return wasm_i32x4_trunc_sat_f32x4(a); }
  static Floats splat_f32(float x) { return opaque(wasm_f32x4_splat(x)); }
  static Floats add_f32(Floats a, Floats b) { return wasm_f32x4_add(a, b); }
  static Floats sub_f32(Floats a, Floats b) { return wasm_f32x4_sub(a, b); }
  static Floats mul_f32(Floats a, Floats b) { return wasm_f32x4_mul(a, b); }
  // SSE2's maximum of two numbers, which the merge gives it.
  static Floats max_f32(Floats a, Floats b) { return wasm_f32x4_pmax(a, b); }
  // There is no estimate: 1 / a correctly rounded is well within the estimate's error.
  static Floats reciprocal_estimate_f32(Floats a) { return wasm_f32x4_div(splat_f32(1.0f), a); }
  static Ints gt_f32(Floats a, Floats b) { return wasm_f32x4_gt(a, b); }
  static Ints eq_f32(Floats a, Floats b) { return wasm_f32x4_eq(a, b); }

  static Ints add_i32(Ints a, Ints b) { return wasm_i32x4_add(a, b); }
  static Ints sub_i32(Ints a, Ints b) { return wasm_i32x4_sub(a, b); }
  static bool any_set(Ints mask) { return wasm_v128_any_true(mask); }
  static bool all_zero(Ints a) { return !wasm_v128_any_true(a); }
  // Bit q set where any byte lane of quarter q (as Quarters widens them) is set in `mask`.
  static unsigned quarters_with_any(Ints mask) {
    return static_cast<unsigned>(wasm_i32x4_bitmask(wasm_i32x4_ne(mask, zero())));
  }

  // Byte c of each 32-bit lane, as the lane's value.
  template <int c>
  static Ints byte_of_lanes32(Ints a) {
    constexpr int z = -128;  // an index out of range, which gives 0
    return wasm_i8x16_swizzle(
        a, opaque(wasm_i8x16_const(c, z, z, z, 4 + c, z, z, z, 8 + c, z, z, z, 12 + c, z, z, z)));
  }

  // Pixels to 32-bit lanes, one each, reading exactly their bytes: kLanes32 colour pixels of 3
  // bytes; of 4 bytes but for the last pixel's fourth (which the lane gets as 0); grey pixels of
  // 2 bytes (value, alpha) into the lane's bytes 0 and 1.
  static Ints load_exactly_rgb_to_lanes32(const std::uint8_t* p) {
    const v128_t x = wasm_v128_load32_lane(p + 8, wasm_v128_load64_zero(p), 2);
    return rgb_bytes_to_lanes32(x);
  }
  static Ints load_exactly_rgbx_to_lanes32(const std::uint8_t* p) {
    const v128_t last = wasm_u64x2_shr(wasm_v128_load64_zero(p + 7), 8);
    return wasm_i64x2_shuffle(wasm_v128_load64_zero(p), last, 0, 2);
  }
  static Ints load_grey_alpha_to_lanes32(const std::uint8_t* p) {
    return wasm_u32x4_extend_low_u16x8(wasm_v128_load64_zero(p));
  }
  // The low 16 bits of each 32-bit lane, 2 * kLanes32 bytes, to p.
  static void store_lanes32_as_u16(std::uint8_t* p, Ints a) {
    wasm_v128_store64_lane(
        p, wasm_i8x16_shuffle(a, a, 0, 1, 4, 5, 8, 9, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  }
  // The even and the odd bytes of 2 * kBytes bytes, in memory order; undone by interleave_u8.
  static void deinterleave_u8(Ints first, Ints second, Ints& evens, Ints& odds) {
    const v128_t low_bytes = splat_u16(0xFF);
    evens = narrow_i16_to_u8(bit_and(first, low_bytes), bit_and(second, low_bytes));
    odds = narrow_i16_to_u8(shr_u16(first, 8), shr_u16(second, 8));
  }

  // For the blend loop

  static constexpr bool kSelectsInOneOperation = true;  // v128.bitselect
  // The runtime choice of quarters made random grey merges half again as slow.
  static constexpr bool kMixesWholeGreyBlocksApart = true;

  // Bytes modulo 256; saturating to 0..255; rounded up halves, (a + b + 1) / 2.
  LIGHTBLEND_ALWAYS_INLINE static Ints sub_u8(Ints a, Ints b) { return wasm_i8x16_sub(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints adds_u8(Ints a, Ints b) { return wasm_u8x16_add_sat(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints subs_u8(Ints a, Ints b) { return wasm_u8x16_sub_sat(a, b); }
  LIGHTBLEND_ALWAYS_INLINE static Ints avg_u8(Ints a, Ints b) { return wasm_u8x16_avgr(a, b); }

  // Bytes 0 to n - 1 at p (0 < n <= kBytes) in the register, the others unspecified, reading no
  // other byte; and back, writing no other byte.
  static Ints load_first(const std::uint8_t* p, int n) { return load_first_bytes(p, n); }
  static void store_first(std::uint8_t* p, Ints v, int n) { store_first_bytes(p, v, n); }

  template <int i>
  LIGHTBLEND_ALWAYS_INLINE static std::uint32_t lane32(Ints v) {
    return static_cast<std::uint32_t>(wasm_i32x4_extract_lane(v, i));
  }

  // The first kLanes32 bytes, one to each 32-bit lane in order.
  LIGHTBLEND_ALWAYS_INLINE static Ints bytes_to_lanes32(Ints a) {
    return widen_lo_u16(widen_lo_u8(a));
  }

  // The first kLanes32 colour pixels of 3 bytes, one to each 32-bit lane, with the next pixel's
  // first byte as the fourth.
  LIGHTBLEND_ALWAYS_INLINE static Ints rgb_bytes_to_lanes32(Ints x) {
    return wasm_i8x16_shuffle(x, x, 0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
  }

  // The even bytes of a, then the odd bytes of b, in memory order.
  LIGHTBLEND_ALWAYS_INLINE static Ints even_then_odd_bytes(Ints a, Ints b) {
    return narrow_i16_to_u8(bit_and(a, splat_u16(0xFF)), shr_u16(b, 8));
  }

  // Bytes of a and b in turn, as the widenings order them.
  LIGHTBLEND_ALWAYS_INLINE static Ints interleave_lo_u8(Ints a, Ints b) {
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  }
  LIGHTBLEND_ALWAYS_INLINE static Ints interleave_hi_u8(Ints a, Ints b) {
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  }

  // x * 256 div d for every byte lane (d >= 1), saturated to 255, by float32 division truncated:
  // each quarter of the bytes shuffled into 32-bit lanes, x into the lanes' second bytes.
  static Ints div_scaled_u8_f32(Ints x, Ints d) {
    return narrow_i16_to_u8(
        narrow_i32_to_i16(quotient_of_bytes<0, 1, 2, 3>(x, d), quotient_of_bytes<4, 5, 6, 7>(x, d)),
        narrow_i32_to_i16(quotient_of_bytes<8, 9, 10, 11>(x, d),
                          quotient_of_bytes<12, 13, 14, 15>(x, d)));
  }
  // The same for the first three bytes of each 32-bit lane only; the fourth bytes' results are 0.
  static Ints div_scaled_u8_f32_but_fourth_bytes(Ints x, Ints d) {
    const v128_t packed = narrow_i16_to_u8(
        narrow_i32_to_i16(quotient_of_bytes<0, 1, 2, 4>(x, d), quotient_of_bytes<5, 6, 8, 9>(x, d)),
        narrow_i32_to_i16(quotient_of_bytes<10, 12, 13, 14>(x, d), zero()));
    // Bytes 12 to 15 of `packed` are 0.
    return wasm_i8x16_shuffle(packed, packed, 0, 1, 2, 12, 3, 4, 5, 12, 6, 7, 8, 12, 9, 10, 11, 12);
  }

  // Byte i of `bytes` to bytes 3i, 3i + 1 and 3i + 2 of the three registers taken as one.
  LIGHTBLEND_ALWAYS_INLINE static void spread_bytes_to_triples(Ints bytes, Ints (&triples)[3]) {
    triples[0] = wasm_i8x16_shuffle(bytes, bytes, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    triples[1] = wasm_i8x16_shuffle(bytes, bytes, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    triples[2] = wasm_i8x16_shuffle(bytes, bytes, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14,
                                    14, 15, 15, 15);
  }

 private:
  // Per 32-bit lane: (byte of x * 256) div (byte of d), of bytes a, b, c and e. The quotients are
  // below 2^16, so adding 2^23 to the floor of one puts it, exactly, into the low bits: three
  // operations where a truncating conversion takes an engine's fix-up for out-of-range values.
  template <int a, int b, int c, int e>
  LIGHTBLEND_ALWAYS_INLINE static Ints quotient_of_bytes(Ints x, Ints d) {
    constexpr int z = -128;  // an index out of range, which gives 0
    const v128_t dividend = wasm_i8x16_swizzle(
        x, opaque(wasm_i8x16_const(z, a, z, z, z, b, z, z, z, c, z, z, z, e, z, z)));
    const v128_t divisor = wasm_i8x16_swizzle(
        d, opaque(wasm_i8x16_const(a, z, z, z, b, z, z, z, c, z, z, z, e, z, z, z)));
    const v128_t quotient = wasm_f32x4_div(lanes32_to_f32(dividend), lanes32_to_f32(divisor));
    const v128_t shifted = wasm_f32x4_add(wasm_f32x4_floor(quotient), splat_f32(8388608.0f));
    return wasm_v128_and(shifted, splat_i32(0x7FFFFF));
  }

  // An empty assembly statement a value passes through, which the compiler cannot see into:
  // - clang 14 recognises a widening followed by a conversion to floating point as one
  //   conversion of narrow integers, which SIMD128 has no instruction for, and computes it lane
  //   by lane in scalar code; the statement keeps the two apart.
  // - Constants: the compiler repeats a v128.const at every use, which engines build anew each
  //   time (several instructions for most values); through the statement a constant is computed
  //   once and kept, which made Vivid Light's merges a third faster.
  LIGHTBLEND_ALWAYS_INLINE static v128_t opaque(v128_t v) {
    __asm__("" : "+r"(v));
    return v;
  }
};

}  // namespace
}  // namespace lightblend::simd128
