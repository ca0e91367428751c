// NEON lanes (AArch64's Advanced SIMD, <arm_neon.h>): the lane interface (lane_interface.h) at 16
// bytes a register and two doubles, for Linux on aarch64 and Windows on ARM. Every ARMv8-A
// processor has it, so the path needs no probing.
//
// Lane order is memory order throughout: widenings take the low or the high 8 bytes, narrowings
// put the first operand's lanes first, and byte shuffles are table lookups (an index out of range
// gives 0). What NEON adds to the interface: the sum of two products of byte lanes in 16-bit
// lanes (umull, umlal) and its rounded division by 255 (urshr, raddhn), which make the masked mix
// a few operations; a saturating addition of signed to unsigned bytes (usqadd) for Linear Light;
// loads that gather a plane at strides 2 to 4 (ld2 to ld4); and a correctly rounded float32
// division, which serves as the reciprocal: NEON's estimate, vrecpeq_f32, errs by up to 2^-8.45,
// beyond the interface's bound of 1.5 * 2^-12. Conversions to integers truncate toward
// zero whatever FPCR says (fcvtzs, fcvtzu), saturating out of range where SSE2 gives 0x80000000;
// the pixel code converts only values within range.
//
// Shifts by a count the interface passes as a value are written as C++ shifts of vector types,
// which both GCC and clang make an immediate shift wherever the count is a constant (NEON's shift
// intrinsics with an immediate demand one at the call, which clang checks before inlining).
//
// Include only from the NEON path's translation unit, like the other lane types.
#pragma once

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "compositing/lanes.h"
#include "compositing/runs.h"
#include "compositing/simd/memory_access.h"

namespace lightblend::neon {
namespace {

// A register's bits as the lanes of another type.
LIGHTBLEND_ALWAYS_INLINE uint16x8_t u16(uint8x16_t v) { return vreinterpretq_u16_u8(v); }
LIGHTBLEND_ALWAYS_INLINE int16x8_t s16(uint8x16_t v) { return vreinterpretq_s16_u8(v); }
LIGHTBLEND_ALWAYS_INLINE uint32x4_t u32(uint8x16_t v) { return vreinterpretq_u32_u8(v); }
LIGHTBLEND_ALWAYS_INLINE int32x4_t s32(uint8x16_t v) { return vreinterpretq_s32_u8(v); }
LIGHTBLEND_ALWAYS_INLINE uint64x2_t u64(uint8x16_t v) { return vreinterpretq_u64_u8(v); }
LIGHTBLEND_ALWAYS_INLINE int8x16_t s8(uint8x16_t v) { return vreinterpretq_s8_u8(v); }
LIGHTBLEND_ALWAYS_INLINE uint8x16_t ints(uint16x8_t v) { return vreinterpretq_u8_u16(v); }
LIGHTBLEND_ALWAYS_INLINE uint8x16_t ints(int16x8_t v) { return vreinterpretq_u8_s16(v); }
LIGHTBLEND_ALWAYS_INLINE uint8x16_t ints(uint32x4_t v) { return vreinterpretq_u8_u32(v); }
LIGHTBLEND_ALWAYS_INLINE uint8x16_t ints(int32x4_t v) { return vreinterpretq_u8_s32(v); }
LIGHTBLEND_ALWAYS_INLINE uint8x16_t ints(uint64x2_t v) { return vreinterpretq_u8_u64(v); }

LIGHTBLEND_ALWAYS_INLINE std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t four;
  std::memcpy(&four, p, 4);
  return four;
}

// Bytes 0 to n - 1 at p (0 < n <= 16) in the register's bytes of the same place, the others
// unspecified, through loads of 8, 4 or single bytes that overlap where n is not a sum of them;
// and back, a store perhaps writing a byte twice with the same value. Out of line, so that every
// run loop's last pixels share one copy.
[[gnu::noinline]] uint8x16_t load_first_bytes(const std::uint8_t* p, int n) {
  if (n == 16) {
    return vld1q_u8(p);
  }
  if (n == 8) {
    return vcombine_u8(vld1_u8(p), vcreate_u8(0));
  }
  if (n > 8) {
    // Bytes n - 8 to n - 1, moved down so that byte 8 lands in place.
    const uint64x1_t last = vld1_u64(reinterpret_cast<const std::uint64_t*>(p + n - 8));
    return vcombine_u8(vld1_u8(p), vreinterpret_u8_u64(last >> (8 * (16 - n))));
  }
  if (n >= 4) {
    const std::uint64_t last = std::uint64_t{load_u32(p + n - 4)} >> (8 * (8 - n));
    return vcombine_u8(vcreate_u8(load_u32(p) | last << 32), vcreate_u8(0));
  }
  // Bytes 0, n / 2 and n - 1 are all three bytes for n = 3, and repeat bytes below.
  const std::uint32_t middle = n >> 1;
  const std::uint32_t bytes =
      p[0] | std::uint32_t{p[middle]} << (8 * middle) | std::uint32_t{p[n - 1]} << (8 * (n - 1));
  return vcombine_u8(vcreate_u8(bytes), vcreate_u8(0));
}

[[gnu::noinline]] void store_first_bytes(std::uint8_t* p, uint8x16_t v, int n) {
  if (n == 16) {
    vst1q_u8(p, v);
    return;
  }
  if (n >= 8) {
    // Bytes n - 8 to n - 1, from where they lie across the two halves.
    vst1_u8(p, vget_low_u8(v));
    vst1_u8(p + n - 8, vld1_u8(reinterpret_cast<const std::uint8_t*>(&v) + n - 8));
    return;
  }
  const std::uint64_t low = vgetq_lane_u64(u64(v), 0);
  if (n >= 4) {
    const auto first = static_cast<std::uint32_t>(low);
    const auto last = static_cast<std::uint32_t>(low >> (8 * (n - 4)));
    std::memcpy(p, &first, 4);
    std::memcpy(p + n - 4, &last, 4);
    return;
  }
  const int middle = n >> 1;
  p[0] = static_cast<std::uint8_t>(low);
  p[middle] = static_cast<std::uint8_t>(low >> (8 * middle));
  p[n - 1] = static_cast<std::uint8_t>(low >> (8 * (n - 1)));
}

// A plane's `count` bytes at `stride` packed into `out`: at strides 2 to 4 sixteen at a time by
// ld2 to ld4, whose loads cover the bytes between the plane's (never past its last byte), then one
// at a time. Out of line: it serves every run loop's planes.
LIGHTBLEND_WIDE_LOAD [[gnu::noinline]] void gather_bytes(std::uint8_t* out,
                                                         const std::uint8_t* plane,
                                                         std::int32_t count, std::int32_t stride) {
  std::int32_t i = 0;
  // A load at byte i reads up to byte stride * (i + 16) - 1, which must not pass the plane's last,
  // stride * (count - 1).
  const auto loads_within = [&] { return i + 16 < count; };
  if (stride == 2) {
    for (; loads_within(); i += 16) {
      vst1q_u8(out + i, vld2q_u8(plane + 2 * i).val[0]);
    }
  } else if (stride == 3) {
    for (; loads_within(); i += 16) {
      vst1q_u8(out + i, vld3q_u8(plane + 3 * i).val[0]);
    }
  } else if (stride == 4) {
    for (; loads_within(); i += 16) {
      vst1q_u8(out + i, vld4q_u8(plane + 4 * i).val[0]);
    }
  }
  for (; i < count; ++i) {
    out[i] = *advance(plane, i, stride);
  }
}

struct Lanes {
  using Ints = uint8x16_t;
  using Doubles = float64x2_t;
  using Floats = float32x4_t;
  static constexpr int kBytes = 16;
  static constexpr int kLanes32 = kBytes / 4;

  // Memory.
  LIGHTBLEND_WIDE_LOAD static Ints load(const std::uint8_t* p) { return vld1q_u8(p); }
  static void store(std::uint8_t* p, Ints v) { vst1q_u8(p, v); }
  LIGHTBLEND_ALWAYS_INLINE static Ints load_first(const std::uint8_t* p, int n) {
    return load_first_bytes(p, n);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, Ints v, int n) {
    store_first_bytes(p, v, n);
  }
  static Ints load_u8_to_lanes32(const std::uint8_t* p) {
    return bytes_to_lanes32(vcombine_u8(vcreate_u8(load_u32(p)), vcreate_u8(0)));
  }
  static Ints set_bytes(const std::uint8_t (&b)[kBytes]) { return vld1q_u8(b); }
  static Ints set_lanes32(const std::uint32_t (&w)[kLanes32]) { return ints(vld1q_u32(w)); }
  template <int i>
  LIGHTBLEND_ALWAYS_INLINE static std::uint32_t lane32(Ints v) {
    return vgetq_lane_u32(u32(v), i);
  }
  static Ints load_exactly_rgb_to_lanes32(const std::uint8_t* p) {
    const uint32x2_t last = vcreate_u32(load_u32(p + 8));
    return rgb_bytes_to_lanes32(vcombine_u8(vld1_u8(p), vreinterpret_u8_u32(last)));
  }
  LIGHTBLEND_WIDE_LOAD static Ints load_exactly_rgbx_to_lanes32(const std::uint8_t* p) {
    const uint64x1_t last = vld1_u64(reinterpret_cast<const std::uint64_t*>(p + 7)) >> 8;
    return vcombine_u8(vld1_u8(p), vreinterpret_u8_u64(last));
  }
  LIGHTBLEND_WIDE_LOAD static Ints load_grey_alpha_to_lanes32(const std::uint8_t* p) {
    return ints(vmovl_u16(vreinterpret_u16_u8(vld1_u8(p))));
  }
  static void store_lanes32_as_u16(std::uint8_t* p, Ints v) {
    vst1_u8(p, vreinterpret_u8_u16(vmovn_u32(u32(v))));
  }
  static void deinterleave_u8(Ints first, Ints second, Ints& evens, Ints& odds) {
    evens = vuzp1q_u8(first, second);
    odds = vuzp2q_u8(first, second);
  }
  static void interleave_u8(Ints a, Ints b, Ints& first, Ints& second) {
    first = vzip1q_u8(a, b);
    second = vzip2q_u8(a, b);
  }
  // The even bytes of a, then the odd bytes of b, in memory order.
  static Ints even_then_odd_bytes(Ints a, Ints b) {
    return vshrn_high_n_u16(vmovn_u16(u16(a)), u16(b), 8);
  }
  static Ints bytes_to_lanes32(Ints a) {
    return ints(vmovl_u16(vget_low_u16(vmovl_u8(vget_low_u8(a)))));
  }

  static void gather_u8(std::uint8_t* out, const std::uint8_t* plane, std::int32_t count,
                        std::int32_t stride) {
    gather_bytes(out, plane, count, stride);
  }

  // Constants.
  static Ints zero() { return vdupq_n_u8(0); }
  static Ints splat_u8(std::uint8_t x) { return vdupq_n_u8(x); }
  static Ints splat_u16(std::uint16_t x) { return ints(vdupq_n_u16(x)); }
  static Ints splat_i32(std::int32_t x) { return ints(vdupq_n_s32(x)); }

  // Bits, and masks.
  static constexpr bool kSelectsInOneOperation = true;  // bsl
  static Ints bit_and(Ints a, Ints b) { return vandq_u8(a, b); }
  static Ints bit_or(Ints a, Ints b) { return vorrq_u8(a, b); }
  static Ints bit_xor(Ints a, Ints b) { return veorq_u8(a, b); }
  static Ints and_not(Ints mask, Ints b) { return vbicq_u8(b, mask); }  // ~mask & b
  static Ints select(Ints mask, Ints if_set, Ints if_clear) {
    return vbslq_u8(mask, if_set, if_clear);
  }
  static bool all_set(Ints mask) { return vminvq_u8(mask) == 0xFF; }
  static bool any_set(Ints mask) { return vmaxvq_u32(u32(mask)) != 0; }
  static bool all_zero(Ints a) { return vmaxvq_u32(u32(a)) == 0; }
  // Bit q set where any byte of 32-bit lane q, which is quarter q, is set.
  static unsigned quarters_with_any(Ints mask) {
    const uint32x4_t bits = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(vtstq_u32(u32(mask), u32(mask)), bits));
  }

  // Byte lanes.
  static Ints add_u8(Ints a, Ints b) { return vaddq_u8(a, b); }
  static Ints sub_u8(Ints a, Ints b) { return vsubq_u8(a, b); }
  static Ints adds_u8(Ints a, Ints b) { return vqaddq_u8(a, b); }
  static Ints subs_u8(Ints a, Ints b) { return vqsubq_u8(a, b); }
  static Ints avg_u8(Ints a, Ints b) { return vrhaddq_u8(a, b); }
  static Ints adds_u8_i8(Ints u, Ints s) { return vsqaddq_u8(u, s8(s)); }
  static Ints min_u8(Ints a, Ints b) { return vminq_u8(a, b); }
  static Ints max_u8(Ints a, Ints b) { return vmaxq_u8(a, b); }
  static Ints eq_u8(Ints a, Ints b) { return vceqq_u8(a, b); }
  static Ints gt_i8(Ints a, Ints b) { return vcgtq_s8(s8(a), s8(b)); }

  // 16-bit lanes.
  static Ints add_u16(Ints a, Ints b) { return ints(vaddq_u16(u16(a), u16(b))); }
  static Ints sub_u16(Ints a, Ints b) { return ints(vsubq_u16(u16(a), u16(b))); }
  static Ints mullo_u16(Ints a, Ints b) { return ints(vmulq_u16(u16(a), u16(b))); }
  static Ints mulhi_u16(Ints a, Ints b) {
    const uint32x4_t lo = vmull_u16(vget_low_u16(u16(a)), vget_low_u16(u16(b)));
    const uint32x4_t hi = vmull_high_u16(u16(a), u16(b));
    return ints(vuzp2q_u16(vreinterpretq_u16_u32(lo), vreinterpretq_u16_u32(hi)));
  }
  // The high half of a product is three operations, so division by 255 takes avg_u16.
  static constexpr bool kMultipliesHighHalves = false;
  static Ints avg_u16(Ints a, Ints b) { return ints(vrhaddq_u16(u16(a), u16(b))); }
  static Ints shl_u16(Ints a, int n) { return ints(u16(a) << n); }
  static Ints shr_u16(Ints a, int n) { return ints(u16(a) >> n); }
  // a * b + c * e for each byte lane, in 16-bit lanes: the low 8 lanes' sums in `lo`, the high
  // ones' in `hi`, as the widenings order them. The sum of two products of bytes may reach 2^17,
  // so callers keep it below 2^16.
  static void sum_of_u8_products(Ints a, Ints b, Ints c, Ints e, Ints& lo, Ints& hi) {
    const uint16x8_t products_lo = vmull_u8(vget_low_u8(a), vget_low_u8(b));
    const uint16x8_t products_hi = vmull_high_u8(a, b);
    lo = ints(vmlal_u8(products_lo, vget_low_u8(c), vget_low_u8(e)));
    hi = ints(vmlal_high_u8(products_hi, c, e));
  }

  // y / 255 rounded to nearest for 16-bit lanes y <= 255 * 255, as bytes, lo's lanes first:
  // (y + 128 + ((y + 128) >> 8)) >> 8, which is exact there. rshrn's rounded shift gives
  // (y + 128) >> 8 and raddhn the rounded high half of the sum, neither overflowing 16 bits.
  static Ints narrow_div255_rounded(Ints lo, Ints hi) {
    const auto quotient = [](uint16x8_t y) { return vraddhn_u16(y, vrshrq_n_u16(y, 8)); };
    return vcombine_u8(quotient(u16(lo)), quotient(u16(hi)));
  }

  // 32-bit lanes.
  static Ints add_i32(Ints a, Ints b) { return ints(vaddq_s32(s32(a), s32(b))); }
  static Ints sub_i32(Ints a, Ints b) { return ints(vsubq_s32(s32(a), s32(b))); }
  static Ints eq_i32(Ints a, Ints b) { return ints(vceqq_u32(u32(a), u32(b))); }
  static Ints shl_i32(Ints a, int n) { return ints(u32(a) << n); }
  static Ints shr_u32(Ints a, int n) { return ints(u32(a) >> n); }
  // Byte c of each 32-bit lane, as the lane's value.
  template <int c>
  static Ints byte_of_lanes32(Ints a) {
    if constexpr (c == 3) {
      return shr_u32(a, 24);
    } else {
      constexpr std::uint8_t z = 0xFF;  // out of range: 0
      const uint8x16_t index = {c, z, z, z, 4 + c, z, z, z, 8 + c, z, z, z, 12 + c, z, z, z};
      return vqtbl1q_u8(a, index);
    }
  }
  static Ints spread_low_byte_of_lanes32(Ints a) {
    const uint8x16_t index = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
    return vqtbl1q_u8(a, index);
  }

  // Widening with zeros and narrowing with saturation, in memory order.
  static Ints widen_lo_u8(Ints a) { return ints(vmovl_u8(vget_low_u8(a))); }
  static Ints widen_hi_u8(Ints a) { return ints(vmovl_high_u8(a)); }
  static Ints widen_lo_u16(Ints a) { return ints(vmovl_u16(vget_low_u16(u16(a)))); }
  static Ints widen_hi_u16(Ints a) { return ints(vmovl_high_u16(u16(a))); }
  static Ints narrow_i16_to_u8(Ints lo, Ints hi) {
    return vqmovun_high_s16(vqmovun_s16(s16(lo)), s16(hi));
  }
  static Ints narrow_i32_to_i16(Ints lo, Ints hi) {
    return ints(vqmovn_high_s32(vqmovn_s32(s32(lo)), s32(hi)));
  }

  // Doubles, half a register of 32-bit lanes at a time.
  static Doubles lo_lanes32_to_f64(Ints a) {
    return vcvtq_f64_s64(vmovl_s32(vget_low_s32(s32(a))));
  }
  static Doubles hi_lanes32_to_f64(Ints a) { return vcvtq_f64_s64(vmovl_high_s32(s32(a))); }
  static Ints trunc_f64_to_lanes32(Doubles lo, Doubles hi) {
    return ints(vmovn_high_s64(vmovn_s64(vcvtq_s64_f64(lo)), vcvtq_s64_f64(hi)));
  }
  static Doubles lo_lanes32_mask_to_f64(Ints mask) {
    return vreinterpretq_f64_s64(vmovl_s32(vget_low_s32(s32(mask))));
  }
  static Doubles hi_lanes32_mask_to_f64(Ints mask) {
    return vreinterpretq_f64_s64(vmovl_high_s32(s32(mask)));
  }
  static Doubles splat_f64(double x) { return vdupq_n_f64(x); }
  static Doubles add_f64(Doubles a, Doubles b) { return vaddq_f64(a, b); }
  static Doubles sub_f64(Doubles a, Doubles b) { return vsubq_f64(a, b); }
  static Doubles mul_f64(Doubles a, Doubles b) { return vmulq_f64(a, b); }
  static Doubles div_f64(Doubles a, Doubles b) { return vdivq_f64(a, b); }
  static Doubles select_f64(Doubles mask, Doubles if_set, Doubles if_clear) {
    return vbslq_f64(vreinterpretq_u64_f64(mask), if_set, if_clear);
  }

  // float32 lanes. Exact on integers below 2^24, which are all the merge gives them.
  static Floats lanes32_to_f32(Ints a) { return vcvtq_f32_s32(s32(a)); }
  static Ints trunc_f32_to_lanes32(Floats a) { return ints(vcvtq_s32_f32(a)); }
  static Floats splat_f32(float x) { return vdupq_n_f32(x); }
  static Floats add_f32(Floats a, Floats b) { return vaddq_f32(a, b); }
  static Floats sub_f32(Floats a, Floats b) { return vsubq_f32(a, b); }
  static Floats mul_f32(Floats a, Floats b) { return vmulq_f32(a, b); }
  // The merge gives it numbers alone, where fmax is SSE2's maximum.
  static Floats max_f32(Floats a, Floats b) { return vmaxq_f32(a, b); }
  // 1 / a correctly rounded, within 2^-24 relatively: the estimate's bound with room to spare,
  // in one instruction where refining vrecpeq_f32's estimate would take three.
  static Floats reciprocal_estimate_f32(Floats a) { return vdivq_f32(vdupq_n_f32(1.0f), a); }
  static Ints gt_f32(Floats a, Floats b) { return ints(vcgtq_f32(a, b)); }
  static Ints eq_f32(Floats a, Floats b) { return ints(vceqq_f32(a, b)); }

  // Colour pixels of 3 bytes: kLanes32 of them from 3 * kLanes32 (+4 read, ignored) bytes into one
  // 32-bit lane each, and back. A lane's fourth byte is the next pixel's first, as SSE2's.
  LIGHTBLEND_WIDE_LOAD static Ints load_rgb_to_lanes32(const std::uint8_t* p) {
    return rgb_bytes_to_lanes32(load(p));
  }
  static Ints rgb_bytes_to_lanes32(Ints x) {
    const uint8x16_t index = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12};
    return vqtbl1q_u8(x, index);
  }
  static void store_lanes32_as_rgb(std::uint8_t* p, Ints v) {
    const uint8x16_t index = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0};
    const uint8x16_t packed = vqtbl1q_u8(v, index);
    vst1_u8(p, vget_low_u8(packed));
    vst1q_lane_u32(reinterpret_cast<std::uint32_t*>(p + 8), u32(packed), 2);
  }
  // Byte i of `bytes` to bytes 3i, 3i + 1 and 3i + 2 of the three registers taken as one.
  LIGHTBLEND_ALWAYS_INLINE static void spread_bytes_to_triples(Ints bytes, Ints (&triples)[3]) {
    const uint8x16_t first = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5};
    const uint8x16_t second = {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10};
    const uint8x16_t third = {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15};
    triples[0] = vqtbl1q_u8(bytes, first);
    triples[1] = vqtbl1q_u8(bytes, second);
    triples[2] = vqtbl1q_u8(bytes, third);
  }

  // x * 256 div d for every byte lane (d >= 1), saturated to 255, by float32 division truncated:
  // each quarter of the bytes looked up into 32-bit lanes, x into the lanes' second bytes.
  static Ints div_scaled_u8_f32(Ints x, Ints d) {
    return narrow_i16_to_u8(
        narrow_i32_to_i16(quotient_of_bytes<0, 1, 2, 3>(x, d), quotient_of_bytes<4, 5, 6, 7>(x, d)),
        narrow_i32_to_i16(quotient_of_bytes<8, 9, 10, 11>(x, d),
                          quotient_of_bytes<12, 13, 14, 15>(x, d)));
  }
  // No form that skips each 32-bit lane's fourth byte: the path's blocks of four-byte pixels hold
  // channels in planes (path_neon.cpp), where every byte is a channel's.

 private:
  // Per 32-bit lane: (byte of x * 256) div (byte of d), of bytes a, b, c and e. Below 2^16, the
  // quotient converts exactly, truncated toward zero.
  template <int a, int b, int c, int e>
  LIGHTBLEND_ALWAYS_INLINE static Ints quotient_of_bytes(Ints x, Ints d) {
    constexpr std::uint8_t z = 0xFF;
    const uint8x16_t dividend_index = {z, a, z, z, z, b, z, z, z, c, z, z, z, e, z, z};
    const uint8x16_t divisor_index = {a, z, z, z, b, z, z, z, c, z, z, z, e, z, z, z};
    const float32x4_t quotient = vdivq_f32(vcvtq_f32_u32(u32(vqtbl1q_u8(x, dividend_index))),
                                           vcvtq_f32_u32(u32(vqtbl1q_u8(d, divisor_index))));
    return ints(vcvtq_u32_f32(quotient));
  }
};

}  // namespace
}  // namespace lightblend::neon
