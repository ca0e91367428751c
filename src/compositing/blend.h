#pragma once

#include <cstdint>

#include "runs.h"

namespace lightblend {

// The definition of the masked blend, pixel by pixel in the order of its reads and writes.
// Every faster path must give exactly its bytes.
void blend_reference(const BlendRun& run, std::int32_t channels, std::int32_t mode);

}  // namespace lightblend
