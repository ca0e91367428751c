// What a lane type must supply for the vector run loops (blend_blocks.h, merge_blocks.h) and the
// lane forms of the kernels and mixes: the checklist for a new instruction set. Each path's unit
// checks its lane type against it, so that a missing or mistyped operation is named here rather
// than deep inside a kernel.
//
// A lane type is a struct of static functions over a register of integer lanes (Ints), read as
// 8-, 16- or 32-bit lanes as an operation needs, a register of doubles (Doubles) and one of
// float32 lanes (Floats). "u8", "i16", "u32" name the lane width and how its bits are read.
//
// Lane order. Loads, stores, byte lanes, lane32<i> and the operations "in memory order" keep the
// order of memory across the whole register. Widenings, narrowings and interleave_lo/hi_u8 may
// work within 128-bit halves, as x86 does: widen_lo takes the low half of each 128-bit half.
// Callers use them only in matching pairs (a narrowing undoes the widenings it follows), and
// quarters_with_any's quarter q is whatever Quarters<L>::widen() makes quarter q, so code built
// from them never depends on where a lane lands in between.
#pragma once

#include <concepts>
#include <cstdint>

namespace lightblend {

template <class L>
concept LaneType = requires(typename L::Ints v, typename L::Doubles d, typename L::Floats f,
                            const std::uint8_t* p, std::uint8_t* out, int n, std::uint8_t byte,
                            const std::uint8_t (&bytes)[L::kBytes],
                            const std::uint32_t (&words)[L::kLanes32], typename L::Ints& r) {
  // Geometry.
  requires L::kBytes >= 16 && L::kLanes32 == L::kBytes / 4;
  // Whether select() is one instruction; kernels pick another formula where it is not.
  { L::kSelectsInOneOperation } -> std::convertible_to<bool>;

  // Memory. Loads of a whole register may read the bytes a caller says they may (block_forms.h).
  { L::load(p) } -> std::same_as<typename L::Ints>;           // kBytes bytes
  { L::store(out, v) } -> std::same_as<void>;                 // kBytes bytes
  { L::load_first(p, n) } -> std::same_as<typename L::Ints>;  // bytes 0..n-1 only, 0 < n <= kBytes
  { L::store_first(out, v, n) } -> std::same_as<void>;        // writes bytes 0..n-1 only
  { L::load_u8_to_lanes32(p) } -> std::same_as<typename L::Ints>;  // kLanes32 bytes, one a lane
  { L::set_bytes(bytes) } -> std::same_as<typename L::Ints>;       // an array to byte lanes
  { L::set_lanes32(words) } -> std::same_as<typename L::Ints>;     // an array to 32-bit lanes
  { L::template lane32<0>(v) } -> std::same_as<std::uint32_t>;     // 32-bit lane i's value
  // Pixels to 32-bit lanes, one each, reading exactly their bytes: colour of 3 bytes; of 4 bytes
  // but for the last pixel's fourth (the lane gets 0 there); grey of 2 bytes into bytes 0 and 1.
  { L::load_exactly_rgb_to_lanes32(p) } -> std::same_as<typename L::Ints>;
  { L::load_exactly_rgbx_to_lanes32(p) } -> std::same_as<typename L::Ints>;
  { L::load_grey_alpha_to_lanes32(p) } -> std::same_as<typename L::Ints>;
  { L::store_lanes32_as_u16(out, v) } -> std::same_as<void>;  // each lane's low 16 bits
  // The even and odd bytes of two registers in memory order, and back.
  { L::deinterleave_u8(v, v, r, r) } -> std::same_as<void>;
  { L::interleave_u8(v, v, r, r) } -> std::same_as<void>;
  { L::even_then_odd_bytes(v, v) } -> std::same_as<typename L::Ints>;  // a's even, b's odd bytes
  {
    L::bytes_to_lanes32(v)
    } -> std::same_as<typename L::Ints>;  // first kLanes32 bytes, a lane each

  // Constants.
  { L::zero() } -> std::same_as<typename L::Ints>;
  { L::splat_u8(byte) } -> std::same_as<typename L::Ints>;
  { L::splat_u16(std::uint16_t{}) } -> std::same_as<typename L::Ints>;
  { L::splat_i32(std::int32_t{}) } -> std::same_as<typename L::Ints>;

  // Bits, and masks (lanes all-ones or all-zeros).
  { L::bit_and(v, v) } -> std::same_as<typename L::Ints>;
  { L::bit_or(v, v) } -> std::same_as<typename L::Ints>;
  { L::bit_xor(v, v) } -> std::same_as<typename L::Ints>;
  { L::and_not(v, v) } -> std::same_as<typename L::Ints>;    // ~mask & b
  { L::select(v, v, v) } -> std::same_as<typename L::Ints>;  // mask ? if_set : if_clear, bitwise
  { L::all_set(v) } -> std::same_as<bool>;                   // every byte of the mask set
  { L::any_set(v) } -> std::same_as<bool>;                   // any byte of the mask set
  { L::all_zero(v) } -> std::same_as<bool>;                  // every bit 0
  { L::quarters_with_any(v) } -> std::same_as<unsigned>;     // bit q: quarter q has a set byte

  // Byte lanes: modulo 256, saturating, rounded-up average, unsigned min/max, compares.
  { L::add_u8(v, v) } -> std::same_as<typename L::Ints>;
  { L::sub_u8(v, v) } -> std::same_as<typename L::Ints>;
  { L::adds_u8(v, v) } -> std::same_as<typename L::Ints>;
  { L::subs_u8(v, v) } -> std::same_as<typename L::Ints>;
  { L::avg_u8(v, v) } -> std::same_as<typename L::Ints>;  // (a + b + 1) / 2
  { L::min_u8(v, v) } -> std::same_as<typename L::Ints>;
  { L::max_u8(v, v) } -> std::same_as<typename L::Ints>;
  { L::eq_u8(v, v) } -> std::same_as<typename L::Ints>;
  { L::gt_i8(v, v) } -> std::same_as<typename L::Ints>;  // signed bytes

  // 16-bit lanes, modulo 2^16.
  { L::add_u16(v, v) } -> std::same_as<typename L::Ints>;
  { L::sub_u16(v, v) } -> std::same_as<typename L::Ints>;
  { L::mullo_u16(v, v) } -> std::same_as<typename L::Ints>;  // low 16 bits of the product
  { L::mulhi_u16(v, v) } -> std::same_as<typename L::Ints>;  // high 16 bits, unsigned
  { L::shr_u16(v, n) } -> std::same_as<typename L::Ints>;

  // 32-bit lanes.
  { L::add_i32(v, v) } -> std::same_as<typename L::Ints>;
  { L::sub_i32(v, v) } -> std::same_as<typename L::Ints>;
  { L::eq_i32(v, v) } -> std::same_as<typename L::Ints>;
  { L::shl_i32(v, n) } -> std::same_as<typename L::Ints>;
  { L::shr_u32(v, n) } -> std::same_as<typename L::Ints>;
  { L::template byte_of_lanes32<0>(v) } -> std::same_as<typename L::Ints>;  // byte c, as a value
  { L::spread_low_byte_of_lanes32(v) } -> std::same_as<typename L::Ints>;   // to all 4 bytes

  // Widening with zeros and narrowing with saturation, within 128-bit halves (see above).
  { L::widen_lo_u8(v) } -> std::same_as<typename L::Ints>;
  { L::widen_hi_u8(v) } -> std::same_as<typename L::Ints>;
  { L::widen_lo_u16(v) } -> std::same_as<typename L::Ints>;
  { L::widen_hi_u16(v) } -> std::same_as<typename L::Ints>;
  { L::narrow_i16_to_u8(v, v) } -> std::same_as<typename L::Ints>;   // signed to 0..255
  { L::narrow_i32_to_i16(v, v) } -> std::same_as<typename L::Ints>;  // signed, saturating

  // Doubles, for the alpha mix: the low or high half of the 32-bit lanes, and back truncated.
  { L::lo_lanes32_to_f64(v) } -> std::same_as<typename L::Doubles>;
  { L::hi_lanes32_to_f64(v) } -> std::same_as<typename L::Doubles>;
  { L::trunc_f64_to_lanes32(d, d) } -> std::same_as<typename L::Ints>;
  { L::lo_lanes32_mask_to_f64(v) } -> std::same_as<typename L::Doubles>;  // a 32-bit mask widened
  { L::hi_lanes32_mask_to_f64(v) } -> std::same_as<typename L::Doubles>;
  { L::splat_f64(0.0) } -> std::same_as<typename L::Doubles>;
  { L::add_f64(d, d) } -> std::same_as<typename L::Doubles>;
  { L::sub_f64(d, d) } -> std::same_as<typename L::Doubles>;
  { L::mul_f64(d, d) } -> std::same_as<typename L::Doubles>;
  { L::div_f64(d, d) } -> std::same_as<typename L::Doubles>;
  { L::select_f64(d, d, d) } -> std::same_as<typename L::Doubles>;

  // float32 lanes, for the merge's alpha mix on integers below 2^24.
  { L::lanes32_to_f32(v) } -> std::same_as<typename L::Floats>;
  { L::trunc_f32_to_lanes32(f) } -> std::same_as<typename L::Ints>;  // toward zero
  { L::splat_f32(0.0f) } -> std::same_as<typename L::Floats>;
  { L::add_f32(f, f) } -> std::same_as<typename L::Floats>;
  { L::sub_f32(f, f) } -> std::same_as<typename L::Floats>;
  { L::mul_f32(f, f) } -> std::same_as<typename L::Floats>;
  { L::max_f32(f, f) } -> std::same_as<typename L::Floats>;
  {
    L::reciprocal_estimate_f32(f)
    } -> std::same_as<typename L::Floats>;  // rel. error <= 1.5 * 2^-12
  { L::gt_f32(f, f) } -> std::same_as<typename L::Ints>;
  { L::eq_f32(f, f) } -> std::same_as<typename L::Ints>;
}
// Either/or groups: each lane type supplies one form or the other (or both; the first is used).
//
// The masked mix: byte pairs multiplied and added (pmaddubsw), with byte interleaves in the order
// of the widenings; or two products of byte lanes summed into 16-bit lanes, halves in the order of
// the widenings (umull, umlal), and such sums divided by 255, rounded, into bytes; or 16-bit
// shifts left.
&&(
    requires(typename L::Ints v) {
      { L::madd_u8_i8(v, v) } -> std::same_as<typename L::Ints>;
      { L::interleave_lo_u8(v, v) } -> std::same_as<typename L::Ints>;
      { L::interleave_hi_u8(v, v) } -> std::same_as<typename L::Ints>;
    } ||
    requires(typename L::Ints v, typename L::Ints& r) {
      { L::sum_of_u8_products(v, v, v, v, r, r) } -> std::same_as<void>;
      { L::narrow_div255_rounded(v, v) } -> std::same_as<typename L::Ints>;
    } ||
    requires(typename L::Ints v, int n) {
      { L::shl_u16(v, n) } -> std::same_as<typename L::Ints>;
    })
    // Vivid Light's division: x * 256 div d in byte lanes by float32 (and optionally the same
    // skipping each 32-bit lane's fourth byte); or a 32-bit lane division and 16-bit shifts.
    && (
           requires(typename L::Ints v) {
             { L::div_scaled_u8_f32(v, v) } -> std::same_as<typename L::Ints>;
           } ||
           requires(typename L::Ints v, int n) {
             {
               L::lanes32_div_trunc_f32(v, v)
               } -> std::same_as<typename L::Ints>;  // truncated quotient
             { L::shl_u16(v, n) } -> std::same_as<typename L::Ints>;
           })
    // Colour pixels of three bytes: each mask byte shuffled to its pixel's three bytes across three
    // registers; or the pixels moved one to a 32-bit lane and back.
    && (
           requires(typename L::Ints v, typename L::Ints (&triples)[3]) {
             { L::spread_bytes_to_triples(v, triples) } -> std::same_as<void>;
           } ||
           requires(typename L::Ints v, const std::uint8_t* p, std::uint8_t* out) {
             { L::load_rgb_to_lanes32(p) } -> std::same_as<typename L::Ints>;  // reads kBytes bytes
             {
               L::rgb_bytes_to_lanes32(v)
               } -> std::same_as<typename L::Ints>;                      // first kLanes32 pixels
             { L::store_lanes32_as_rgb(out, v) } -> std::same_as<void>;  // 3 * kLanes32 bytes
           });

// Optional operations a lane type may supply where it has them in one instruction; the forms that
// use them say why they give the same bytes.
//
// adds_u8_i8(u, s): each unsigned byte of u plus the signed byte of s, saturated to 0..255
// (NEON's usqadd), for Linear Light.
// gather_u8(out, plane, count, stride): a plane's `count` bytes at `stride` packed into `out`,
// for planes the blocks cannot read as they lie; loads may cover the bytes between them (within
// the plane's first and last byte), as wide loads do (NEON's ld2 to ld4).
template <class L>
concept GathersBytes = requires(std::uint8_t* out, const std::uint8_t* plane, std::int32_t n) {
  L::gather_u8(out, plane, n, n);
};

// Optional traits a lane type may state; absent, the choice that keeps the code smaller holds.
//
// kMixesWholeGreyBlocksApart: grey merges keep a second, branch-free copy of the alpha mix for
// blocks where every quarter needs it, instead of choosing the quarters at run time. Where each
// quarter's branch costs little against its mix (x86) the copy buys nothing; where the mix is
// slow and the branches cost registers (SIMD128), it is the faster form.
template <class L>
concept MixesWholeGreyBlocksApart = requires {
  requires L::kMixesWholeGreyBlocksApart;
};

}  // namespace lightblend
