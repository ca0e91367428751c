// What every block form of blend's pixel formats (formats.h) shares: the pixel formats, the
// contract of a block form, its geometry, and which blocks a run's loads may cover.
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

#include "compositing/lanes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// How the pixels of a run lie in memory: grey one byte each or with a spare second byte, colour
// three bytes packed or with a spare fourth byte.
enum class PixelFormat { grey, grey_pair, rgb3, rgb4 };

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

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
