// The byte shuffles of the AVX2 lanes (lanes_avx2.h), which Lanes takes over: bytes to and from
// 32-bit lanes, to the three bytes of colour pixels, and the byte quotients of Vivid Light's
// lane form. Like the lanes, they shuffle within each 128-bit half.
//
// Include only from the AVX2 path's translation unit, the one compiled for AVX2; like everything
// it compiles, this lives in the namespace of its instruction set.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "compositing/lanes.h"

namespace lightblend::avx2 {
namespace {

struct ByteShuffles {
  static __m256i spread_low_byte_of_lanes32(__m256i a) {
    const __m256i low_byte = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0,
                                              0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    return _mm256_shuffle_epi8(a, low_byte);
  }

  template <int c>
  static __m256i byte_of_lanes32(__m256i a) {
    constexpr char z = -1;
    return _mm256_shuffle_epi8(
        a, _mm256_setr_epi8(c, z, z, z, c + 4, z, z, z, c + 8, z, z, z, c + 12, z, z, z, c, z, z, z,
                            c + 4, z, z, z, c + 8, z, z, z, c + 12, z, z, z));
  }

  static void store_lanes32_as_u16(std::uint8_t* p, __m256i a) {
    const __m256i low = _mm256_shuffle_epi8(
        a, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8,
                            9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(low, 0x08)));
  }

  // x * 256 div d for every byte lane (d >= 1), saturated to 255, by float32 division truncated:
  // each quarter of the bytes shuffled into 32-bit lanes, x into the lanes' second bytes.
  static __m256i div_scaled_u8_f32(__m256i x, __m256i d) {
    const auto quarter = [&](int q) {
      return quotient_of_lanes(x, d, byte_to_lanes32(4 * q + 0, 4 * q + 1, 4 * q + 2, 4 * q + 3));
    };
    return _mm256_packus_epi16(_mm256_packs_epi32(quarter(0), quarter(1)),
                               _mm256_packs_epi32(quarter(2), quarter(3)));
  }
  // The same for the first three bytes of each 32-bit lane only; the fourth bytes' results are 0.
  static __m256i div_scaled_u8_f32_but_fourth_bytes(__m256i x, __m256i d) {
    const __m256i packed = _mm256_packus_epi16(
        _mm256_packs_epi32(quotient_of_lanes(x, d, byte_to_lanes32(0, 1, 2, 4)),
                           quotient_of_lanes(x, d, byte_to_lanes32(5, 6, 8, 9))),
        _mm256_packs_epi32(quotient_of_lanes(x, d, byte_to_lanes32(10, 12, 13, 14)),
                           _mm256_setzero_si256()));
    constexpr char z = -1;
    return _mm256_shuffle_epi8(
        packed, _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z, 0, 1, 2, z, 3, 4,
                                 5, z, 6, 7, 8, z, 9, 10, 11, z));
  }

  // Byte i of `bytes` to bytes 3i, 3i + 1 and 3i + 2 of the three registers taken as one.
  LIGHTBLEND_ALWAYS_INLINE static void spread_bytes_to_triples(__m256i bytes,
                                                               __m256i (&triples)[3]) {
    const __m256i low_twice = _mm256_permute4x64_epi64(bytes, 0x44);
    const __m256i high_twice = _mm256_permute4x64_epi64(bytes, 0xEE);
    // Byte j of register r takes byte (32r + j) / 3, less 16 where it comes from a high half.
    triples[0] = _mm256_shuffle_epi8(
        low_twice, _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6,
                                    7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
    triples[1] = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15, 0,
                                0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
    triples[2] = _mm256_shuffle_epi8(
        high_twice, _mm256_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11,
                                     11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
  }

 private:
  // Shuffle indices that put bytes a, b, c and e of each half into the 32-bit lanes' low bytes.
  static __m256i byte_to_lanes32(char a, char b, char c, char e) {
    constexpr char z = -1;
    return _mm256_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, e, z, z, z, a, z, z, z, b, z, z, z,
                            c, z, z, z, e, z, z, z);
  }
  // Per 32-bit lane: (byte of x * 256) div (byte of d), the bytes picked by `low_bytes`.
  LIGHTBLEND_ALWAYS_INLINE static __m256i quotient_of_lanes(__m256i x, __m256i d,
                                                            __m256i low_bytes) {
    const __m256i dividend = _mm256_slli_epi32(_mm256_shuffle_epi8(x, low_bytes), 8);
    const __m256i divisor = _mm256_shuffle_epi8(d, low_bytes);
    return _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(dividend), _mm256_cvtepi32_ps(divisor)));
  }
};

}  // namespace
}  // namespace lightblend::avx2
