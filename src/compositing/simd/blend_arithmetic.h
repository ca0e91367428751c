// What blend computes on a block of pixels in registers (a block form of formats.h): the
// kernel values of top and base, then the masked mix of each into the base, register by register.
#pragma once

#include <utility>

#include "compositing/simd/kernel_lanes.h"
#include "compositing/simd/mix_lanes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

// With `floats`, the kernel's lane form that uses floating point, which needs the default
// floating-point environment; otherwise the one that runs no floating-point instruction.
template <class L, class F, class Kernel, bool floats>
struct BlendBlock {
  using B = typename F::B;

  LIGHTBLEND_ALWAYS_INLINE static typename L::Ints kernel(typename L::Ints top,
                                                          typename L::Ints base) {
    if constexpr (floats && F::kStride == 4) {
      return Kernel::template lanes_but_fourth_bytes<L>(top, base);
    } else if constexpr (floats) {
      return Kernel::template lanes<L>(top, base);
    } else {
      return integer_kernel_lanes<Kernel, L>(top, base);
    }
  }

  // Whole blocks, register by register unrolled (a loop would keep the block in memory).
  LIGHTBLEND_ALWAYS_INLINE static B kernel_values(const B& top, const B& base) {
    return kernel_values(top, base, EveryRegister{});
  }
  LIGHTBLEND_ALWAYS_INLINE static void mix(B& base, const B& kernel_values, const B& mask) {
    mix(base, kernel_values, mask, EveryRegister{});
  }
  LIGHTBLEND_ALWAYS_INLINE static void blend(B& base, const B& top, const B& mask) {
    mix(base, kernel_values(top, base), mask);
  }

  // The first `registers` registers of a block cut short.
  LIGHTBLEND_ALWAYS_INLINE static void blend(B& base, const B& top, const B& mask, int registers) {
    blend(base, top, mask, registers, EveryRegister{});
  }

 private:
  using EveryRegister = std::make_integer_sequence<int, F::kRegisters>;

  template <int... i>
  LIGHTBLEND_ALWAYS_INLINE static B kernel_values(const B& top, const B& base,
                                                  std::integer_sequence<int, i...>) {
    return {{kernel(top.r[i], base.r[i])...}};
  }
  template <int... i>
  LIGHTBLEND_ALWAYS_INLINE static void mix(B& base, const B& kernel_values, const B& mask,
                                           std::integer_sequence<int, i...>) {
    ((base.r[i] = masked_mix_lanes<L>(mask.r[i], kernel_values.r[i], base.r[i])), ...);
  }
  template <int... i>
  LIGHTBLEND_ALWAYS_INLINE static void blend(B& base, const B& top, const B& mask, int registers,
                                             std::integer_sequence<int, i...>) {
    ((i < registers
          ? void(base.r[i] = masked_mix_lanes<L>(mask.r[i], kernel(top.r[i], base.r[i]), base.r[i]))
          : void()),
     ...);
  }
};

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
