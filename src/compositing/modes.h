// The blend modes the plug-in offers, listed once. The catalogue, the choice of kernel in every
// run loop and the tools' mode names all come from this list; a new mode is its kernel
// (kernels.h) and one entry here.
#pragma once

#include <cstdint>

#include "kernels.h"

namespace lightblend {

template <class... Kernels>
struct ModeList {
  static constexpr std::int32_t count = sizeof...(Kernels);

  // Calls visit(kernel) with the kernel whose index is `mode` and says whether there was one.
  template <class Visit>
  static constexpr bool visit(std::int32_t mode, Visit&& visit) {
    return ((mode == Kernels::index ? (visit(Kernels{}), true) : false) || ...);
  }

  // Calls visit(kernel) for every kernel, in index order.
  template <class Visit>
  static constexpr void for_each(Visit&& visit) {
    (visit(Kernels{}), ...);
  }

  // A mode's index is its place in the list, so the indices are 0 to count - 1.
  static constexpr bool indices_are_positions() {
    std::int32_t position = 0;
    return ((Kernels::index == position++) && ...);
  }
};

// In index order.
using Modes = ModeList<VividLight, LinearLight, PinLight>;

static_assert(Modes::indices_are_positions());

inline constexpr std::int32_t mode_count = Modes::count;

// Only the exact 32-bit values of the list are modes; 256 is not mode 0.
constexpr bool is_mode(std::int32_t mode) { return mode >= 0 && mode < mode_count; }

// Calls visit(kernel) with the mode's kernel; says whether `mode` is a mode at all.
template <class Visit>
constexpr bool visit_kernel(std::int32_t mode, Visit&& visit) {
  return Modes::visit(mode, visit);
}

}  // namespace lightblend
