// Blend's pixel formats in the vector paths: how a block of pixels sits in registers
// (ChannelBytes, blocks of channel bytes that also load and store a block cut short), which
// blocks a run's loads may cover, and how a block finds its mask bytes. The plane code that
// merge shares is planes.h.
//
// Everything here and in the run loops is written once for any lane type L and compiled by one
// translation unit per instruction set, in that instruction set's namespace (LIGHTBLEND_ISA) and
// with internal linkage: code compiled with one set of target flags can never be shared with a
// caller compiled for another.
//
// Memory discipline: loads never reach past the last channel byte of a run (whole_blocks) nor
// outside the bytes of a plane (but for a plane between a run's pixels, whose loads also read
// the run's bytes between its own); stores write output channel bytes only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "compositing/lanes.h"
#include "compositing/runs.h"
#include "compositing/simd/planes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// How the pixels of a run lie in memory: grey one byte each or with a spare second byte, colour
// three bytes packed or with a spare fourth byte.
enum class PixelFormat { grey, grey_pair, rgb3, rgb4 };

LIGHTBLEND_ALWAYS_INLINE void store_three_bytes(std::uint8_t* p, std::uint32_t bytes) {
  const auto low = static_cast<std::uint16_t>(bytes);
  std::memcpy(p, &low, 2);
  p[2] = static_cast<std::uint8_t>(bytes >> 16);
}

// The three low bytes of the first `pixels` 32-bit lanes to pixels `stride` bytes apart: each
// lane through a general register, two bytes and one, the only stores that write no fourth byte.
template <class L, std::int32_t stride, int... lane>
LIGHTBLEND_ALWAYS_INLINE void store_lanes32_as_pixels(std::uint8_t* p, typename L::Ints v,
                                                      int pixels,
                                                      std::integer_sequence<int, lane...>) {
  ((lane < pixels ? store_three_bytes(p + lane * stride, L::template lane32<lane>(v)) : void()),
   ...);
}

template <class L, std::int32_t stride>
LIGHTBLEND_ALWAYS_INLINE void store_lanes32_as_pixels(std::uint8_t* p, typename L::Ints v,
                                                      int pixels = L::kLanes32) {
  store_lanes32_as_pixels<L, stride>(p, v, pixels, std::make_integer_sequence<int, L::kLanes32>{});
}

// The blocks whose loads, kLoadBytes from the block's first byte, end at or before the run's
// last channel byte.
template <class F>
std::int32_t whole_blocks(std::int32_t count) {
  const std::size_t run_bytes = static_cast<std::size_t>(count - 1) * F::kStride + F::kChannels;
  if (run_bytes < F::kLoadBytes) {
    return 0;
  }
  const std::size_t block_bytes = static_cast<std::size_t>(F::kPixels) * F::kStride;
  return static_cast<std::int32_t>((run_bytes - F::kLoadBytes) / block_bytes + 1);
}

// Blocks of channel bytes, as blend holds them: each pixel's channel bytes in lanes of a few
// registers, and the pixel's plane byte (its mask byte) in the same lanes of as many more. The
// kernels and the masked mix work on bytes lane by lane, so a block may arrange them as suits
// its pixels' layout: grey pixels one to a byte lane, grey pixels of two bytes (the second is a
// spare byte, an interleaved alpha for one) gathered from two loads into byte lanes, colour
// pixels of four bytes one to a 32-bit lane, and colour pixels of three bytes packed as they are
// where a lane type can shuffle bytes, one to a 32-bit lane where it cannot.
//
// Every block form has:
//   load(p): the block's pixels from p; reads the kLoadBytes from p, which whole_blocks() keeps
//     within the run;
//   load_first(p, pixels): its first pixels (0 < pixels <= kPixels), reading their bytes alone,
//     up to the last one's last channel byte;
//   store, store_first: those pixels' channel bytes, and no other byte;
//   registers_for(pixels): the registers that hold the first pixels;
//   kPlaneBytes: whether a block's plane bytes go to byte lanes (one a pixel, in order) or to
//     32-bit lanes; spread(plane): from those lanes to the lanes of each pixel's channel bytes;
//   kReadsInterleavedPlanes: whether load and load_first of a plane whose bytes lie between the
//     run's pixels (stride the pixel stride) read only those bytes and the run's bytes between
//     them, so that they can load the plane.
template <class L, int kRegisters>
struct Block {
  typename L::Ints r[kRegisters];
};

// What the block forms of one register share: their geometry.
template <class L, int channels, std::int32_t stride, int pixels, int load_bytes, bool plane_bytes>
struct OneRegister {
  using B = Block<L, 1>;
  static constexpr int kChannels = channels;
  static constexpr std::int32_t kStride = stride;
  static constexpr int kPixels = pixels;
  static constexpr int kRegisters = 1;
  static constexpr int kLoadBytes = load_bytes;
  static constexpr bool kPlaneBytes = plane_bytes;
  static constexpr bool kReadsInterleavedPlanes = false;
  LIGHTBLEND_ALWAYS_INLINE static constexpr int registers_for(int) { return 1; }
  LIGHTBLEND_ALWAYS_INLINE static B spread(typename L::Ints plane) {
    if constexpr (plane_bytes) {
      return {{plane}};
    } else {
      return {{L::spread_low_byte_of_lanes32(plane)}};
    }
  }
};

template <class L, PixelFormat format, bool packed_bytes = false>
struct ChannelBytes;

template <class L>
struct ChannelBytes<L, PixelFormat::grey> : OneRegister<L, 1, 1, L::kBytes, L::kBytes, true> {
  using B = Block<L, 1>;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) { return {{L::load(p)}}; }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    return {{L::load_first(p, pixels)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) { L::store(p, b.r[0]); }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    L::store_first(p, b.r[0], pixels);
  }
};

// Grey pixels of two bytes: the first kBytes / 2 from one load and the rest from a load that
// starts a byte early, so that a block never reads the last pixel's second byte.
template <class L>
struct ChannelBytes<L, PixelFormat::grey_pair>
    : OneRegister<L, 1, 2, L::kBytes, 2 * L::kBytes - 1, true> {
  using B = Block<L, 1>;
  static constexpr bool kReadsInterleavedPlanes = true;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) {
    return {{L::even_then_odd_bytes(L::load(p), L::load(p + L::kBytes - 1))}};
  }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    const int bytes = 2 * pixels - 1;
    if (bytes <= L::kBytes) {
      return {{L::even_then_odd_bytes(L::load_first(p, bytes), L::zero())}};
    }
    return {{L::even_then_odd_bytes(L::load(p),
                                    L::load_first(p + L::kBytes - 1, bytes - L::kBytes + 1))}};
  }
  // A byte a pixel, four from each general register.
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    store_words(p, b.r[0], pixels, std::make_integer_sequence<int, L::kLanes32>{});
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    store_first(p, b, L::kBytes);
  }

 private:
  template <int... word>
  LIGHTBLEND_ALWAYS_INLINE static void store_words(std::uint8_t* p, typename L::Ints v, int pixels,
                                                   std::integer_sequence<int, word...>) {
    ((4 * word < pixels
          ? store_alternate_bytes(p + 8 * word, L::template lane32<word>(v), pixels - 4 * word)
          : void()),
     ...);
  }

  // The first `bytes` (at most 4) bytes of a word to every other byte from p.
  LIGHTBLEND_ALWAYS_INLINE static void store_alternate_bytes(std::uint8_t* p, std::uint32_t word,
                                                             int bytes) {
    for (int i = 0; i < 4; ++i) {
      if (i < bytes) {
        p[2 * i] = static_cast<std::uint8_t>(word >> (8 * i));
      }
    }
  }
};

template <class L>
struct ChannelBytes<L, PixelFormat::rgb4> : OneRegister<L, 3, 4, L::kLanes32, L::kBytes, false> {
  using B = Block<L, 1>;
  static constexpr std::int32_t kStride = 4;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) { return {{L::load(p)}}; }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    return {{L::load_first(p, kStride * pixels - 1)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    store_lanes32_as_pixels<L, kStride>(p, b.r[0]);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    store_lanes32_as_pixels<L, kStride>(p, b.r[0], pixels);
  }
};

// Colour pixels of three bytes, one to a 32-bit lane: for lane types without byte shuffles.
template <class L>
struct ChannelBytes<L, PixelFormat::rgb3> : OneRegister<L, 3, 3, L::kLanes32, L::kBytes, false> {
  using B = Block<L, 1>;
  static constexpr std::int32_t kStride = 3;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) {
    return {{L::load_rgb_to_lanes32(p)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    return {{L::rgb_bytes_to_lanes32(L::load_first(p, kStride * pixels))}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    L::store_lanes32_as_rgb(p, b.r[0]);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    store_lanes32_as_pixels<L, kStride>(p, b.r[0], pixels);
  }
};

// Colour pixels of three bytes as they lie, kBytes pixels in three registers; each mask byte is
// shuffled to its pixel's three bytes.
template <class L>
struct ChannelBytes<L, PixelFormat::rgb3, true> {
  using B = Block<L, 3>;
  static constexpr int kChannels = 3;
  static constexpr std::int32_t kStride = 3;
  static constexpr int kPixels = L::kBytes;
  static constexpr int kRegisters = 3;
  static constexpr int kLoadBytes = 3 * L::kBytes;
  static constexpr bool kPlaneBytes = true;
  static constexpr bool kReadsInterleavedPlanes = false;

  LIGHTBLEND_ALWAYS_INLINE static B load(const std::uint8_t* p) {
    return {{L::load(p), L::load(p + L::kBytes), L::load(p + 2 * L::kBytes)}};
  }
  // Register by register, so that the block stays in registers.
  LIGHTBLEND_ALWAYS_INLINE static B load_first(const std::uint8_t* p, int pixels) {
    const int bytes = kStride * pixels;
    return {{load_part(p, bytes), load_part(p + L::kBytes, bytes - L::kBytes),
             load_part(p + 2 * L::kBytes, bytes - 2 * L::kBytes)}};
  }
  LIGHTBLEND_ALWAYS_INLINE static void store(std::uint8_t* p, const B& b) {
    L::store(p, b.r[0]);
    L::store(p + L::kBytes, b.r[1]);
    L::store(p + 2 * L::kBytes, b.r[2]);
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_first(std::uint8_t* p, const B& b, int pixels) {
    const int bytes = kStride * pixels;
    store_part(p, b.r[0], bytes);
    store_part(p + L::kBytes, b.r[1], bytes - L::kBytes);
    store_part(p + 2 * L::kBytes, b.r[2], bytes - 2 * L::kBytes);
  }
  LIGHTBLEND_ALWAYS_INLINE static constexpr int registers_for(int pixels) {
    return (kStride * pixels + L::kBytes - 1) / L::kBytes;
  }
  LIGHTBLEND_ALWAYS_INLINE static B spread(typename L::Ints plane) {
    B b;
    L::spread_bytes_to_triples(plane, b.r);
    return b;
  }

 private:
  // A register's worth of the `bytes` bytes from p (none, if there are none).
  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints load_part(const std::uint8_t* p, int bytes) {
    return bytes >= L::kBytes ? L::load(p) : bytes > 0 ? L::load_first(p, bytes) : L::zero();
  }
  LIGHTBLEND_ALWAYS_INLINE static void store_part(std::uint8_t* p, typename L::Ints v, int bytes) {
    if (bytes > 0) {
      L::store_first(p, v, bytes < L::kBytes ? bytes : L::kBytes);
    }
  }
};

template <class L>
concept ShufflesBytes = requires(typename L::Ints v, typename L::Ints (&triples)[3]) {
  L::spread_bytes_to_triples(v, triples);
};

// Calls visit(block form) for the pixel formats blend's vector loop handles, and says whether it
// did.
template <class L, class Visit>
bool visit_channel_bytes(std::int32_t channels, std::int32_t pixel_stride, Visit&& visit) {
  if (channels == 1 && pixel_stride == 1) {
    visit(ChannelBytes<L, PixelFormat::grey>{});
    return true;
  }
  if (channels == 1 && pixel_stride == 2) {
    visit(ChannelBytes<L, PixelFormat::grey_pair>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 3) {
    visit(ChannelBytes<L, PixelFormat::rgb3, ShufflesBytes<L>>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 4) {
    visit(ChannelBytes<L, PixelFormat::rgb4>{});
    return true;
  }
  return false;
}

// How blend's block loop finds a block's mask bytes: one after the other, or between the pixels
// of a run (the plane's stride that of the run, each byte after a pixel's channels).
enum class PlaneLayout { packed, interleaved };

// The plane bytes of a block's first `pixels` pixels (all of them by default) in the lanes of
// its channel bytes. Exactly those plane bytes are read, and for an interleaved plane the run's
// bytes between them.
template <class L, class F, PlaneLayout layout>
LIGHTBLEND_ALWAYS_INLINE typename F::B block_plane(const std::uint8_t* first,
                                                   int pixels = F::kPixels) {
  using Ints = typename L::Ints;
  const bool whole = pixels == F::kPixels;
  Ints lanes;
  if constexpr (F::kPlaneBytes) {
    if constexpr (layout == PlaneLayout::packed) {
      lanes = whole ? L::load(first) : L::load_first(first, pixels);
    } else {
      lanes = (whole ? F::load(first) : F::load_first(first, pixels)).r[0];
    }
  } else {
    static_assert(layout == PlaneLayout::packed);
    lanes =
        whole ? L::load_u8_to_lanes32(first) : L::bytes_to_lanes32(L::load_first(first, pixels));
  }
  return F::spread(lanes);
}

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
