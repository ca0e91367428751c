// Whether the buffers of a run lie so that the vector paths' blocks, which read all the inputs of
// their pixels before they write any, give the bytes of the reference's pixel-by-pixel order.
#pragma once

#include <cstdint>

#include "runs.h"

namespace lightblend {

// The base run is written, so the top run must be the base run itself (each pixel reads its own
// bytes before writing them) or lie apart from it, and the mask must never be written.
bool blocks_keep_blend_order(const BlendRun& run, std::int32_t channels);

// merge writes the packed output run. Inputs must lie apart from it, except in place: `out` is
// `base` with pixels of channels + 1 bytes, where each pixel reads its own bytes before writing
// them, and the top may be the base and an alpha plane the pixels' last bytes.
bool blocks_keep_merge_order(const MergeRun& run, std::int32_t channels);

}  // namespace lightblend
