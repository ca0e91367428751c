// The NEON path of the aarch64 builds (Linux and Windows on ARM). Advanced SIMD is part of every
// ARMv8-A processor, so the path is always supported there and needs no probing. No fused
// multiply-add: -ffp-contract=off, as in every pixel build, keeps the compiler from fusing what
// the code writes apart, which GCC for aarch64 otherwise does.
#define LIGHTBLEND_ISA neon

#include "compositing/paths.h"
#include "compositing/simd/blend_blocks.h"
#include "compositing/simd/lane_interface.h"
#include "compositing/simd/lanes_neon.h"
#include "compositing/simd/merge_vector.h"

#if !defined(__aarch64__) && !defined(_M_ARM64)
#error "this file must be compiled for aarch64"
#endif

namespace lightblend::neon {
namespace {

// The only vector path of its builds: it keeps every stride's last pixels itself.
constexpr unsigned kTails = tails_for_strides({1, 2, 3, 4});

bool part_of_armv8() { return true; }

// Pixels with spare bytes, and packed colour pixels, as planes: a block of 16 pixels is loaded
// with each channel in a register of its own (ld2, ld3 and ld4 take the bytes of the pixels apart;
// the spare bytes' register is left), one plane byte to each pixel's byte lanes, and stored back
// as it was loaded: packed colour all at once (st3), pixels with spare bytes one lane at a time,
// their channel bytes alone (st1 and st3 of a lane), so that no spare byte is ever written. The
// loads of a whole block read its last pixel's spare byte, which lies between the run's pixels
// (whole_blocks() keeps them within the run); a block's last pixels go through a copy on the stack.
template <int kChannelsOf, std::int32_t kPixelStride>
struct Planes {
  using B = Block<Lanes, kChannelsOf>;
  static constexpr int kChannels = kChannelsOf;
  static constexpr std::int32_t kStride = kPixelStride;
  static constexpr int kPixels = Lanes::kBytes;
  static constexpr int kRegisters = kChannels;
  static constexpr int kLoadBytes = kPixelStride * kPixels;
  static constexpr bool kPlaneBytes = true;
  // A plane between the pixels (grey's second byte) loads as the pixels do, one byte later: its
  // bytes and the run's bytes between them.
  static constexpr bool kReadsInterleavedPlanes = kChannels == 1;

  LIGHTBLEND_WIDE_LOAD static B load(const std::uint8_t* p) {
    if constexpr (kPixelStride == 2) {
      return {{vld2q_u8(p).val[0]}};
    } else if constexpr (kPixelStride == 3) {
      const uint8x16x3_t planes = vld3q_u8(p);
      return {{planes.val[0], planes.val[1], planes.val[2]}};
    } else {
      const uint8x16x4_t planes = vld4q_u8(p);
      return {{planes.val[0], planes.val[1], planes.val[2]}};
    }
  }
  // The first pixels' bytes, up to the last one's last channel byte, copied to a block of zeros.
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    alignas(16) std::uint8_t copy[kLoadBytes];
    const int bytes = kPixelStride * pixels - (kPixelStride - kChannels);
    for (int at = 0; at < kLoadBytes; at += Lanes::kBytes) {
      const int part = bytes - at;
      Lanes::store(copy + at, part >= Lanes::kBytes ? Lanes::load(p + at)
                              : part > 0            ? Lanes::load_first(p + at, part)
                                                    : Lanes::zero());
    }
    return load(copy);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    if constexpr (kPixelStride == 3) {
      const uint8x16x3_t planes = {{b.r[0], b.r[1], b.r[2]}};
      vst3q_u8(p, planes);
    } else {
#if defined(__GNUC__) && !defined(__clang__)
      store_stepping(p, b);
#else
      store_first(p, b, kPixels);
#endif
    }
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    if constexpr (kPixelStride == 3) {
      alignas(16) std::uint8_t copy[kLoadBytes];
      const uint8x16x3_t planes = {{b.r[0], b.r[1], b.r[2]}};
      vst3q_u8(copy, planes);
      const int bytes = 3 * pixels;
      for (int at = 0; at < bytes; at += Lanes::kBytes) {
        const int part = bytes - at;
        Lanes::store_first(p + at, Lanes::load(copy + at),
                           part < Lanes::kBytes ? part : Lanes::kBytes);
      }
    } else {
      store_lanes(p, b, pixels, std::make_integer_sequence<int, kPixels>{});
    }
  }
  LIGHTBLEND_ALWAYS_INLINE static constexpr int registers_for(int) { return kRegisters; }
  LIGHTBLEND_ALWAYS_INLINE static B spread(Lanes::Ints plane) {
    if constexpr (kChannels == 1) {
      return {{plane}};
    } else {
      return {{plane, plane, plane}};
    }
  }

 private:
  // The channel bytes of the first `pixels` pixels, a lane at a time.
  template <int... lane>
  LIGHTBLEND_ALWAYS_INLINE static void store_lanes(std::uint8_t* p, const B& b, int pixels,
                                                   std::integer_sequence<int, lane...>) {
    ((lane < pixels ? store_lane<lane>(p + kPixelStride * lane, b) : void()), ...);
  }
  template <int lane>
  LIGHTBLEND_ALWAYS_INLINE static void store_lane(std::uint8_t* p, const B& b) {
    if constexpr (kChannels == 1) {
      vst1q_lane_u8(p, b.r[0], lane);
    } else {
      const uint8x16x3_t planes = {{b.r[0], b.r[1], b.r[2]}};
      vst3q_lane_u8(p, planes, lane);
    }
  }

#if defined(__GNUC__) && !defined(__clang__)
  // The same for a whole block, each store stepping the address itself. GCC 12 computes each
  // store's address apart, and copies a tuple of registers anew, through the stack, for each
  // store of one of its lanes: three to four times the stores' own instructions.
  LIGHTBLEND_ALWAYS_INLINE static void store_stepping(std::uint8_t* p, const B& b) {
    static_assert(kPixels == 16);
    const std::int64_t step = kPixelStride;
    if constexpr (kChannels == 1) {
      __asm__ volatile(
          "st1 {%1.b}[0], [%0], %2\n"
          "st1 {%1.b}[1], [%0], %2\n"
          "st1 {%1.b}[2], [%0], %2\n"
          "st1 {%1.b}[3], [%0], %2\n"
          "st1 {%1.b}[4], [%0], %2\n"
          "st1 {%1.b}[5], [%0], %2\n"
          "st1 {%1.b}[6], [%0], %2\n"
          "st1 {%1.b}[7], [%0], %2\n"
          "st1 {%1.b}[8], [%0], %2\n"
          "st1 {%1.b}[9], [%0], %2\n"
          "st1 {%1.b}[10], [%0], %2\n"
          "st1 {%1.b}[11], [%0], %2\n"
          "st1 {%1.b}[12], [%0], %2\n"
          "st1 {%1.b}[13], [%0], %2\n"
          "st1 {%1.b}[14], [%0], %2\n"
          "st1 {%1.b}[15], [%0], %2\n"
          : "+r"(p)
          : "w"(b.r[0]), "r"(step)
          : "memory");
    } else {
      const uint8x16x3_t planes = {{b.r[0], b.r[1], b.r[2]}};
      __asm__ volatile(
          "st3 {%S1.b, %T1.b, %U1.b}[0], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[1], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[2], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[3], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[4], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[5], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[6], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[7], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[8], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[9], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[10], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[11], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[12], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[13], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[14], [%0], %2\n"
          "st3 {%S1.b, %T1.b, %U1.b}[15], [%0], %2\n"
          : "+r"(p)
          : "w"(planes), "r"(step)
          : "memory");
    }
  }
#endif
};

// Grey pairs and colour in planes, packed grey as blend_vector() has it. The choice of the kernel's
// form is blend_vector()'s: floating point where the run pays for setting the environment.
std::int32_t blend(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  const auto in_planes = [&]<class F>(F) {
    std::int32_t done = 0;
    visit_kernel(mode, [&](auto kernel) {
      using Kernel = decltype(kernel);
      if constexpr (HasLaneForms<Kernel>) {
        if constexpr (Kernel::lanes_use_floats) {
          if (run.count >= kBytesWorthFloats / F::kChannels) {
            const DefaultFloatingPoint fp;
            done = blend_any_mask<Lanes, F, Kernel, true, true>(run, channels);
            return;
          }
        }
        done = blend_any_mask<Lanes, F, Kernel, false, true>(run, channels);
      }
    });
    return done;
  };
  if (channels == 1 && run.pixel_stride == 2) {
    return in_planes(Planes<1, 2>{});
  }
  if (channels == 3 && run.pixel_stride == 3) {
    return in_planes(Planes<3, 3>{});
  }
  if (channels == 3 && run.pixel_stride == 4) {
    return in_planes(Planes<3, 4>{});
  }
  return blend_vector<Lanes, kTails>(run, channels, mode);
}

}  // namespace

static_assert(LaneType<Lanes>);

// The only vector path of its builds: it keeps every stride's last pixels itself.
constinit const Path path = {
    Isa::neon,          "NEON", part_of_armv8, blend, blend_vector_reach<Lanes, kTails>(),
    merge_vector<Lanes>};

}  // namespace lightblend::neon
