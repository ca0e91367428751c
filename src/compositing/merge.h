#pragma once

#include <cstdint>

#include "runs.h"

namespace lightblend {

// The definition of the alpha-aware merge, pixel by pixel in the order of its reads and writes.
// Every faster path must give exactly its bytes.
void merge_reference(const MergeRun& run, std::int32_t channels, std::int32_t mode);

}  // namespace lightblend
