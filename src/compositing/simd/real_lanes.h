// A register of doubles with the arithmetic operators of double, so that the alpha mix written
// for double (mixes.h) also computes, lane by lane, on registers. Each operator is the one IEEE
// operation of the same name.
#pragma once

#include "compositing/lanes.h"
#include "compositing/simd/vector_unit.h"

namespace lightblend::LIGHTBLEND_ISA {
namespace {

template <class L>
struct RealLanes {
  using Doubles = typename L::Doubles;

  RealLanes(Doubles x) : v(x) {}               // NOLINT(google-explicit-constructor)
  RealLanes(double x) : v(L::splat_f64(x)) {}  // NOLINT(google-explicit-constructor)

  LIGHTBLEND_ALWAYS_INLINE friend RealLanes operator+(RealLanes a, RealLanes b) {
    return L::add_f64(a.v, b.v);
  }
  LIGHTBLEND_ALWAYS_INLINE friend RealLanes operator-(RealLanes a, RealLanes b) {
    return L::sub_f64(a.v, b.v);
  }
  LIGHTBLEND_ALWAYS_INLINE friend RealLanes operator*(RealLanes a, RealLanes b) {
    return L::mul_f64(a.v, b.v);
  }
  LIGHTBLEND_ALWAYS_INLINE friend RealLanes operator/(RealLanes a, RealLanes b) {
    return L::div_f64(a.v, b.v);
  }

  Doubles v;
};

}  // namespace
}  // namespace lightblend::LIGHTBLEND_ISA
