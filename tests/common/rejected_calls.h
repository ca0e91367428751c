// Arguments with which a pixel operation must return without reading or writing any buffer.
#pragma once

#include <cstdint>
#include <ostream>

#include "compositing/modes.h"

namespace lightblend::test {

struct RejectedCall {
  std::int32_t pixel_stride, channels, count, mode;
};

inline std::ostream& operator<<(std::ostream& os, const RejectedCall& c) {
  return os << "stride " << c.pixel_stride << " channels " << c.channels << " count " << c.count
            << " mode " << c.mode;
}

inline constexpr std::int32_t kMinInt = -2147483647 - 1;

// The first index past the modes.
inline constexpr std::int32_t kFirstNonMode = mode_count;

inline constexpr RejectedCall kRejectedCalls[] = {
    // indices that are not modes; 256 has the low byte of mode 0
    {4, 3, 8, kFirstNonMode},
    {4, 3, 8, -1},
    {4, 3, 8, 256},
    {1, 1, 8, kMinInt},
    // channel counts other than 1 and 3
    {1, 0, 8, 0},
    {2, 2, 8, 0},
    {4, 4, 8, 1},
    // empty runs
    {4, 3, 0, 2},
    {0, 3, 8, 2},
    {0, 1, 8, 0},
    // negative count or stride, alone and together
    {4, 3, -1, 0},
    {-4, 3, 8, 0},
    {-4, 3, -8, 1},
    {1, 1, kMinInt, 0},
    {kMinInt, 1, 5, 0},
};

}  // namespace lightblend::test
