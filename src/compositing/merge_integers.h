#pragma once

#include <cstdint>

#include "runs.h"

namespace lightblend {

// merge_reference() computed in integers: the same bytes, read and written in the same order, so
// it serves for any layout and any overlap. Only a channel whose exact value lies halfway between
// two bytes, where the defined double sequence alone decides, runs floating-point instructions,
// under the default floating-point environment it sets for that channel alone: a short run so
// needs no reading of the host's. For runs too short for the vector paths and for overlaps they
// cannot take. A mode whose kernel divides faster in floating point runs the reference under
// the default floating-point environment instead. Only for a call that does work
// (call_does_work()), which its callers have checked.
void merge_in_integers(const MergeRun& run, std::int32_t channels, std::int32_t mode);

}  // namespace lightblend
