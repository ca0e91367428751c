// Loads and stores of the first n bytes of a 16-byte register, for the last pixels of a run: they
// touch exactly bytes 0 to n - 1 at p, through loads and stores of 8, 4 or single bytes that
// overlap where n is not a sum of them. A store may so write a byte twice, with the same value
// both times; it never writes a byte outside the n.
//
// SSE2 instructions only, compiled in each vector path's translation unit and namespace like the
// lane types that use them.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "compositing/lanes.h"
#include "compositing/simd/memory_access.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

LIGHTBLEND_ALWAYS_INLINE std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t four = 0;
  std::memcpy(&four, p, 4);
  return four;
}

LIGHTBLEND_ALWAYS_INLINE void store_u32(std::uint8_t* p, std::uint32_t four) {
  std::memcpy(p, &four, 4);
}

LIGHTBLEND_ALWAYS_INLINE __m128i shift_count(int bits) { return _mm_cvtsi32_si128(bits); }

// The loads may cover spare bytes between pixels (memory_access.h). Their function stays out of
// line under ThreadSanitizer, which would otherwise instrument them in the caller it is inlined
// into.
#if defined(LIGHTBLEND_TSAN)
#define LIGHTBLEND_WIDE_LOAD_FUNCTION LIGHTBLEND_WIDE_LOAD inline
#else
#define LIGHTBLEND_WIDE_LOAD_FUNCTION LIGHTBLEND_ALWAYS_INLINE
#endif

// Bytes 0 to n - 1 (0 < n <= 16) in the register's bytes of the same place; the others are
// unspecified.
LIGHTBLEND_WIDE_LOAD_FUNCTION __m128i load_first_bytes(const std::uint8_t* p, int n) {
  if (n == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  if (n >= 8) {
    // Bytes n - 8 to n - 1, moved down so that byte 8 lands in place.
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_srl_epi64(last, shift_count(8 * (16 - n))));
  }
  if (n >= 4) {
    const __m128i last = _mm_cvtsi32_si128(static_cast<int>(load_u32(p + n - 4)));
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(load_u32(p))),
                              _mm_srl_epi64(last, shift_count(8 * (8 - n))));
  }
  // Bytes 0, n / 2 and n - 1 are all three bytes for n = 3, and repeat bytes below.
  const std::uint32_t middle = n >> 1;
  const std::uint32_t bytes =
      p[0] | std::uint32_t{p[middle]} << (8 * middle) | std::uint32_t{p[n - 1]} << (8 * (n - 1));
  return _mm_cvtsi32_si128(static_cast<int>(bytes));
}

// The register's bytes 0 to n - 1 (0 < n <= 16) to p.
LIGHTBLEND_ALWAYS_INLINE void store_first_bytes(std::uint8_t* p, __m128i v, int n) {
  if (n == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    return;
  }
  if (n >= 8) {
    // Bytes n - 8 to n - 1: the low half moved down by n - 8 bytes, the high half's bytes
    // following it.
    const int down = 8 * (n - 8);
    const __m128i last =
        _mm_or_si128(_mm_srl_epi64(v, shift_count(down)),
                     _mm_sll_epi64(_mm_unpackhi_epi64(v, v), shift_count(64 - down)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), last);
    return;
  }
  if (n >= 4) {
    store_u32(p, static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)));
    store_u32(p + n - 4, static_cast<std::uint32_t>(
                             _mm_cvtsi128_si32(_mm_srl_epi64(v, shift_count(8 * (n - 4))))));
    return;
  }
  const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  const int middle = n >> 1;
  p[0] = static_cast<std::uint8_t>(bytes);
  p[middle] = static_cast<std::uint8_t>(bytes >> (8 * middle));
  p[n - 1] = static_cast<std::uint8_t>(bytes >> (8 * (n - 1)));
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
