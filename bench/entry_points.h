#pragma once

#include "lightblend.h"

namespace lightblend::bench {

// The pixel operations as a host reaches them.
struct EntryPoints {
  const char* description;
  lightblend_blend_fn blend;
  lightblend_merge_fn merge;
};

// Exits with a message if they cannot be had.
EntryPoints load_entry_points();

}  // namespace lightblend::bench
