// The AVX-512 path (F, BW and VL). AVX-512F brings fused multiply-adds of its own, which some
// compilers then enable with it; -ffp-contract=off, as in every pixel build, keeps the compiler
// from fusing what the code writes apart, which would change results. Nothing here may run before
// the processor is known to support these instructions, so whether it does is decided by code
// compiled for the baseline (cpu_features.cpp).
//
// It has one form: four-byte colour blends, which AVX2 computes at two stores a pixel, as the
// fourth byte must never be written. A byte-masked store writes exactly the channel bytes of 16
// pixels at once. Everything else goes to the AVX2 path, where a form of 512-bit lanes would add
// far more code than time saved.
#define LIGHTBLEND_ISA avx512

#include "compositing/cpu_features.h"
#include "compositing/paths.h"
#include "compositing/simd/blend_blocks.h"
#include "compositing/simd/lanes_avx512.h"
#include "compositing/simd/merge_vector.h"

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__)
#error "this file must be compiled with -mavx512f -mavx512bw -mavx512vl"
#endif

namespace lightblend::avx512 {
namespace {

// Colour pixels of four bytes, one to a 32-bit lane, 16 to a block; loads and stores touch the
// three channel bytes of each pixel alone, through a byte mask. A whole block so ends at its last
// pixel's third byte, and a run of whole blocks needs no last block cut short.
struct MaskedRgb4 : OneRegister<Lanes, 3, 4, Lanes::kLanes32, Lanes::kBytes - 1, false> {
  using B = Block<Lanes, 1>;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) {
    return {{_mm512_maskz_loadu_epi8(channel_bytes(), p)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    return {{Lanes::load_first(p, kStride * pixels - 1)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    _mm512_mask_storeu_epi8(p, channel_bytes(), b.r[0]);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    _mm512_mask_storeu_epi8(p, channel_bytes() & first_bytes_mask(kStride * pixels), b.r[0]);
  }

 private:
  // Bytes 0 to 2 of every four, from a test of a constant register rather than a 64-bit
  // immediate, which 32-bit code would pass to the opmask register through memory.
  LIGHTBLEND_ALWAYS_INLINE static __mmask64 channel_bytes() {
    const __m512i channels = _mm512_set1_epi32(0x00FFFFFF);
    return _mm512_test_epi8_mask(channels, channels);
  }
};

std::int32_t blend_rgb4(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  if (channels != 3 || run.pixel_stride != 4) {
    return 0;
  }
  std::int32_t done = 0;
  visit_kernel(mode, [&](auto kernel) {
    using Kernel = decltype(kernel);
    if constexpr (HasLaneForms<Kernel>) {
      // Vivid Light's division takes its rounding from the instructions, so runs of any length
      // take it without setting the floating-point environment.
      done =
          blend_any_mask<Lanes, MaskedRgb4, Kernel, Kernel::lanes_use_floats, true>(run, channels);
    }
  });
  return done;
}

// Four-byte colour runs of at least a block; the blocks are merge's own (merge_blocks.h), whose
// loads of the last block never read the last pixel's fourth byte. They read packed alpha planes
// alone: others, alphas in the pixels' fourth bytes among them, are packed a stretch at a time,
// which costs less than a second form of the blocks (about 13 KB) and is as fast on planes of
// stride 0 and 3. In place, a stretch's alphas are packed before any of its pixels is written,
// and each pixel writes only its own bytes, so the reference's bytes are read.
bool merge_rgb4(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  if (channels != 3 || run.pixel_stride != 4 || run.count < Lanes::kLanes32) {
    return false;
  }
  bool took_run = false;
  visit_kernel(mode, [&](auto kernel) {
    using Kernel = decltype(kernel);
    if constexpr (HasLaneForms<Kernel>) {
      using Blocks = ColourBlocks<Lanes, 4, true>;
      if (run.top_alpha_stride == 1 && run.base_alpha_stride == 1) {
        merge_blocks<Blocks, Kernel>(run);
      } else {
        merge_packing_planes<Lanes, Blocks, Kernel>(run);
      }
      took_run = true;
    }
  });
  return took_run;
}

}  // namespace

// Four-byte colour alone, and its last pixels too.
constinit const Path path = {Isa::avx512,
                             "AVX512",
                             avx512_supported,
                             blend_rgb4,
                             {kNoBlendForm, kNoBlendForm, kNoBlendForm, kNoBlendForm, 1},
                             merge_rgb4};

}  // namespace lightblend::avx512
