// The kernels of the modes of the list (mode_names.h), in index order, for the code that runs
// them or derives what it needs from their types.
#pragma once

#include <cstdint>
#include <utility>

#include "kernels.h"
#include "mode_names.h"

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
};

// The list of Kernel<0> to Kernel<n - 1>, as a type.
template <std::int32_t... index>
ModeList<Kernel<index>...> kernels_of(std::integer_sequence<std::int32_t, index...>);

// In index order.
using Modes = decltype(kernels_of(std::make_integer_sequence<std::int32_t, mode_count>{}));

// Calls visit(kernel) with the mode's kernel; says whether `mode` is a mode at all.
template <class Visit>
constexpr bool visit_kernel(std::int32_t mode, Visit&& visit) {
  return Modes::visit(mode, visit);
}

}  // namespace lightblend
