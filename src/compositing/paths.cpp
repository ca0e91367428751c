#include "paths.h"

#include <atomic>

#include "blend.h"
#include "compositing/simd/entry_points.h"
#include "fp_environment.h"
#include "merge.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define LIGHTBLEND_X86 1
#endif

namespace lightblend {
namespace {

#if defined(LIGHTBLEND_X86)
bool cpu_and_os_support_avx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    return false;
  }
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) {
    return false;
  }
  // XCR0 bits 1 and 2: the OS saves the SSE and the upper YMM state on a context switch.
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 0x6) != 0x6) {
    return false;
  }
  if (__get_cpuid_max(0, nullptr) < 7) {
    return false;
  }
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}
#endif

// -1 until the first call works it out. The answer never changes, so threads that race to store
// it store the same value.
constinit std::atomic<std::int32_t> cached_fastest{-1};

Isa find_fastest_isa() {
  if (is_supported(Isa::avx2)) {
    return Isa::avx2;
  }
  if (is_supported(Isa::sse2)) {
    return Isa::sse2;
  }
  return Isa::scalar;
}

// The bytes from the lowest to the highest address that `count` items of `width` bytes,
// `stride` apart, cover. In 64 bits, so that no stride or count can wrap it.
struct Span {
  std::int64_t first, last;

  bool overlaps(const Span& other) const { return first <= other.last && other.first <= last; }
};

std::int64_t address(const void* p) {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p));
}

Span span_of(const void* start, std::int32_t stride, std::int32_t count, std::int32_t width) {
  const std::int64_t reach = std::int64_t{count - 1} * stride;
  const std::int64_t p = address(start);
  return {reach < 0 ? p + reach : p, (reach < 0 ? p : p + reach) + width - 1};
}

// Whether a plane of bytes at `stride` never meets a channel byte of the pixel run at `run`:
// it lies outside the run, or each of its bytes among the bytes after a pixel's channels (a
// mask that is the run's fourth bytes, say).
bool plane_avoids_channels(const std::uint8_t* plane, std::int32_t stride, std::int32_t count,
                           const std::uint8_t* run, std::int32_t pixel_stride,
                           std::int32_t channels) {
  if (!span_of(plane, stride, count, 1).overlaps(span_of(run, pixel_stride, count, channels))) {
    return true;
  }
  if (stride != 0 && stride != pixel_stride) {
    return false;
  }
  const std::int64_t offset = address(plane) - address(run);
  if (offset < -pixel_stride * std::int64_t{count} || offset > pixel_stride * std::int64_t{count}) {
    return false;
  }
  const std::int32_t in_pixel = static_cast<std::int32_t>(offset) % pixel_stride;
  return (in_pixel < 0 ? in_pixel + pixel_stride : in_pixel) >= channels;
}

// A block reads the inputs of all its pixels before it writes any of them. That gives the
// reference's bytes when nothing a pixel writes is read by a later pixel or later within the
// pixel: the base run is written, so the top run must be the base run itself (each pixel reads
// its own bytes before writing them) or lie apart from it, and the mask must never be written.
bool blocks_keep_blend_order(const BlendRun& run, std::int32_t channels) {
  const bool top_apart = run.top == run.base ||
                         !span_of(run.top, run.pixel_stride, run.count, channels)
                              .overlaps(span_of(run.base, run.pixel_stride, run.count, channels));
  return top_apart && plane_avoids_channels(run.mask, run.mask_stride, run.count, run.base,
                                            run.pixel_stride, channels);
}

// merge writes the packed output run. Inputs must lie apart from it, except in place: `out` is
// `base` with pixels of channels + 1 bytes, where each pixel reads its own bytes before writing
// them, and the top may be the base and an alpha plane the pixels' last bytes.
bool blocks_keep_merge_order(const MergeRun& run, std::int32_t channels) {
  const std::int32_t packed = channels + 1;
  const Span written = span_of(run.out, packed, run.count, packed);
  const bool in_place = run.out == run.base && run.pixel_stride == packed;
  const auto run_ok = [&](const std::uint8_t* input) {
    return !span_of(input, run.pixel_stride, run.count, channels).overlaps(written) ||
           (in_place && input == run.base);
  };
  const auto plane_ok = [&](const std::uint8_t* plane, std::int32_t stride) {
    return !span_of(plane, stride, run.count, 1).overlaps(written) ||
           (in_place && plane == run.base + channels && stride == packed);
  };
  return run_ok(run.top) && run_ok(run.base) && plane_ok(run.top_alpha, run.top_alpha_stride) &&
         plane_ok(run.base_alpha, run.base_alpha_stride);
}

}  // namespace

bool is_supported(Isa isa) {
  switch (isa) {
    case Isa::scalar:
      return true;
#if defined(LIGHTBLEND_X86)
    case Isa::sse2:
      return true;  // every build of the pixel code requires it
    case Isa::avx2:
      return cpu_and_os_support_avx2();
#else
    default:
      return false;
#endif
  }
  return false;
}

Isa fastest_isa() {
  std::int32_t isa = cached_fastest.load(std::memory_order_relaxed);
  if (isa < 0) {
    isa = static_cast<std::int32_t>(find_fastest_isa());
    cached_fastest.store(isa, std::memory_order_relaxed);
  }
  return static_cast<Isa>(isa);
}

void blend_with(Isa isa, const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  if (!is_work(mode, channels, run.count, run.pixel_stride)) {
    return;
  }
  const bool vectorised = isa != Isa::scalar && blocks_keep_blend_order(run, channels) &&
                          (isa == Isa::avx2 ? simd::blend_avx2(run, channels, mode)
                                            : simd::blend_sse2(run, channels, mode));
  if (!vectorised) {
    blend_reference(run, channels, mode);
  }
}

void merge_with(Isa isa, const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  if (!is_work(mode, channels, run.count, run.pixel_stride)) {
    return;
  }
  const bool vectorised = isa != Isa::scalar && blocks_keep_merge_order(run, channels) &&
                          (isa == Isa::avx2 ? simd::merge_avx2(run, channels, mode)
                                            : simd::merge_sse2(run, channels, mode));
  if (!vectorised) {
    merge_reference(run, channels, mode);
  }
}

void blend_run(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  const DefaultFloatingPoint fp;
  blend_with(fastest_isa(), run, channels, mode);
}

void merge_run(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  const DefaultFloatingPoint fp;
  merge_with(fastest_isa(), run, channels, mode);
}

}  // namespace lightblend
