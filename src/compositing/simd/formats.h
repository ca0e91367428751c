// What the run loops of the vector paths (blend_blocks.h, merge_blocks.h) share: how a block of
// pixels sits in registers for each pixel format, which blocks a run's loads may cover, the byte
// planes in lanes, and the stack copy through which a run's last pixels go.
//
// Everything here and in the run loops is written once for any lane type L and compiled by one
// translation unit per instruction set, in that instruction set's namespace (LIGHTBLEND_ISA) and
// with internal linkage: code compiled with one set of target flags can never be shared with a
// caller compiled for another.
//
// Memory discipline: loads never reach past the last channel byte of a run (whole_blocks) nor
// outside the bytes of a plane; stores write output channel bytes only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compositing/lanes.h"
#include "compositing/runs.h"

#if !defined(LIGHTBLEND_ISA)
#error "include from a vector path's translation unit, which names its instruction set"
#endif

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// How the pixels of a run lie in memory: grey one byte each, colour three bytes packed or with a
// spare fourth byte.
enum class PixelFormat { grey, rgb3, rgb4 };

// How a block of pixels sits in registers: grey pixels one to a byte lane; colour pixels one to
// a 32-bit lane, channels in its bytes 0 to 2 (byte 3 is whatever follows and is never stored).
template <class L, PixelFormat format>
struct Format;

template <class L>
struct Format<L, PixelFormat::grey> {
  static constexpr int kChannels = 1;
  static constexpr std::int32_t kStride = 1;
  static constexpr int kPixels = L::kBytes;
  static constexpr int kLoadBytes = L::kBytes;
  static typename L::Ints load(const std::uint8_t* p) { return L::load(p); }
  static void store(std::uint8_t* p, typename L::Ints v) { L::store(p, v); }
};

template <class L>
struct Format<L, PixelFormat::rgb3> {
  static constexpr int kChannels = 3;
  static constexpr std::int32_t kStride = 3;
  static constexpr int kPixels = L::kLanes32;
  static constexpr int kLoadBytes = L::kBytes;
  static typename L::Ints load(const std::uint8_t* p) { return L::load_rgb_to_lanes32(p); }
  static void store(std::uint8_t* p, typename L::Ints v) { L::store_lanes32_as_rgb(p, v); }
};

template <class L>
struct Format<L, PixelFormat::rgb4> {
  static constexpr int kChannels = 3;
  static constexpr std::int32_t kStride = 4;
  static constexpr int kPixels = L::kLanes32;
  static constexpr int kLoadBytes = L::kBytes;
  static typename L::Ints load(const std::uint8_t* p) { return L::load(p); }
  // The three low bytes of each lane to its pixel; the fourth byte is never written. Two stores
  // a pixel, from a copy on the stack, which keeps the arithmetic units free for the next block.
  static void store(std::uint8_t* p, typename L::Ints v) {
    std::uint8_t words[L::kBytes];
    L::store(words, v);
    for (int i = 0; i < L::kLanes32; ++i) {
      std::memcpy(p + i * kStride, words + 4 * i, 2);
      p[i * kStride + 2] = words[4 * i + 2];
    }
  }
};

// Calls visit(format) for the pixel formats the vector paths handle and says whether it did.
template <class L, class Visit>
bool visit_format(std::int32_t channels, std::int32_t pixel_stride, Visit&& visit) {
  if (channels == 1 && pixel_stride == 1) {
    visit(Format<L, PixelFormat::grey>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 3) {
    visit(Format<L, PixelFormat::rgb3>{});
    return true;
  }
  if (channels == 3 && pixel_stride == 4) {
    visit(Format<L, PixelFormat::rgb4>{});
    return true;
  }
  return false;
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

// The plane bytes of a block's pixels, one to each pixel's lane: byte lanes for grey, 32-bit
// lanes for colour. Exactly the block's plane bytes are read.
template <class L, class F>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints plane_lanes(const std::uint8_t* first,
                                                      std::int32_t stride) {
  if constexpr (F::kChannels == 1) {
    if (stride == 1) {
      return L::load(first);
    }
    if (stride == 0) {
      return L::splat_u8(*first);
    }
    std::uint8_t gathered[L::kBytes];
    for (int i = 0; i < L::kBytes; ++i) {
      gathered[i] = *advance(first, i, stride);
    }
    return L::set_bytes(gathered);
  } else {
    if (stride == 1) {
      return L::load_u8_to_lanes32(first);
    }
    if (stride == 0) {
      return L::splat_i32(*first);
    }
    std::uint32_t gathered[L::kLanes32];
    for (int i = 0; i < L::kLanes32; ++i) {
      gathered[i] = *advance(first, i, stride);
    }
    return L::set_lanes32(gathered);
  }
}

// A pixel's plane byte in the lane of each of its channel bytes.
template <class L, class F>
LIGHTBLEND_ALWAYS_INLINE typename L::Ints to_channel_lanes(typename L::Ints pixel_lanes) {
  if constexpr (F::kChannels == 1) {
    return pixel_lanes;
  } else {
    return L::spread_low_byte_of_lanes32(pixel_lanes);
  }
}

// The last pixels of a run, fewer than the loads of a block reach over, are computed as whole
// blocks on a copy on the stack: their channel and plane bytes are copied in, exactly the bytes
// they own, and their output bytes copied back out.
template <class L, class F>
struct Staged {
  static constexpr int kMaxPixels = 2 * F::kPixels;  // whole_blocks() leaves fewer
  static constexpr int kBytes =
      (kMaxPixels * (F::kStride + 1) / L::kBytes + 2) * L::kBytes;  // with room for loads

  std::uint8_t bytes[kBytes];

  Staged() {
    for (int i = 0; i < kBytes; i += L::kBytes) {
      L::store(bytes + i, L::zero());
    }
  }

  static std::int32_t blocks(std::int32_t count) { return (count + F::kPixels - 1) / F::kPixels; }

  // `width` bytes of each of `count` items, from items `from_stride` apart to items `to_stride`
  // apart. A member, so that it is private to the instruction set's translation unit.
  static void copy_items(const std::uint8_t* from, std::int32_t from_stride, std::uint8_t* to,
                         std::int32_t to_stride, std::int32_t count, int width) {
    for (std::int32_t i = 0; i < count; ++i) {
      for (int c = 0; c < width; ++c) {
        advance(to, i, to_stride)[c] = advance(from, i, from_stride)[c];
      }
    }
  }
};

// Whether the kernel has a form for registers of lanes; a mode can land with the reference path
// alone.
template <class Kernel, class L>
concept HasLaneForm = requires(typename L::Ints v) {
  Kernel::template lanes<L>(v, v);
};

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
