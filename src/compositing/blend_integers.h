#pragma once

#include <cstdint>

#include "runs.h"

namespace lightblend {

// blend_reference() computed in integers: the same bytes, read and written in the same order, so
// it serves for any layout and any overlap, and no floating-point instruction at all, so it
// needs no floating-point environment. For runs too short for the vector paths and for what they
// do not take. A mode whose kernel has no integer form runs the reference under the default
// floating-point environment instead. Only for a call that does work (call_does_work()), which
// its callers have checked.
void blend_in_integers(const BlendRun& run, std::int32_t channels, std::int32_t mode);

}  // namespace lightblend
