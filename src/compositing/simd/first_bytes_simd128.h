// Loads and stores of the first n bytes of a SIMD128 register (0 < n <= 16), for the last pixels
// of a run: they touch exactly bytes 0 to n - 1 at p, as first_bytes.h does for SSE2, through
// loads and stores of 8, 4 or single bytes that overlap where n is not a sum of them. A store may
// so write a byte twice, with the same value both times. Out of line, so that every run loop's
// last pixels share one copy.
//
// Include only from the SIMD128 path's translation unit, like its lane type.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

namespace lightblend::simd128 {
namespace {

[[gnu::noinline]] v128_t load_first_bytes(const std::uint8_t* p, int n) {
  if (n == 16) {
    return wasm_v128_load(p);
  }
  if (n == 8) {
    return wasm_v128_load64_zero(p);
  }
  if (n > 8) {
    // Bytes n - 8 to n - 1, moved down so that byte 8 lands in place.
    const v128_t last =
        wasm_u64x2_shr(wasm_v128_load64_zero(p + n - 8), static_cast<std::uint32_t>(8 * (16 - n)));
    return wasm_i64x2_shuffle(wasm_v128_load64_zero(p), last, 0, 2);
  }
  if (n >= 4) {
    const v128_t last =
        wasm_u64x2_shr(wasm_v128_load32_zero(p + n - 4), static_cast<std::uint32_t>(8 * (8 - n)));
    return wasm_i32x4_shuffle(wasm_v128_load32_zero(p), last, 0, 4, 1, 1);
  }
  // Bytes 0, n / 2 and n - 1 are all three bytes for n = 3, and repeat bytes below.
  const std::uint32_t middle = n >> 1;
  const std::uint32_t bytes =
      p[0] | std::uint32_t{p[middle]} << (8 * middle) | std::uint32_t{p[n - 1]} << (8 * (n - 1));
  return wasm_u32x4_make(bytes, 0, 0, 0);
}

[[gnu::noinline]] void store_first_bytes(std::uint8_t* p, v128_t v, int n) {
  if (n == 16) {
    wasm_v128_store(p, v);
    return;
  }
  if (n == 8) {
    wasm_v128_store64_lane(p, v, 0);
    return;
  }
  if (n > 8) {
    // Bytes n - 8 to n - 1: the low half moved down by n - 8 bytes, the high half's bytes
    // following it.
    const auto down = static_cast<std::uint32_t>(8 * (n - 8));
    const v128_t high = wasm_i64x2_shuffle(v, v, 1, 1);
    const v128_t last = wasm_v128_or(wasm_u64x2_shr(v, down), wasm_i64x2_shl(high, 64 - down));
    wasm_v128_store64_lane(p, v, 0);
    wasm_v128_store64_lane(p + n - 8, last, 0);
    return;
  }
  if (n >= 4) {
    wasm_v128_store32_lane(p, v, 0);
    wasm_v128_store32_lane(p + n - 4, wasm_u64x2_shr(v, static_cast<std::uint32_t>(8 * (n - 4))),
                           0);
    return;
  }
  const auto bytes = static_cast<std::uint32_t>(wasm_i32x4_extract_lane(v, 0));
  const int middle = n >> 1;
  p[0] = static_cast<std::uint8_t>(bytes);
  p[middle] = static_cast<std::uint8_t>(bytes >> (8 * middle));
  p[n - 1] = static_cast<std::uint8_t>(bytes >> (8 * (n - 1)));
}

}  // namespace
}  // namespace lightblend::simd128
