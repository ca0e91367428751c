#pragma once

#include <string>

#include "lightblend.h"

namespace lightblend::bench {

// The pixel operations as a host reaches them.
struct EntryPoints {
  std::string description;
  lightblend_blend_fn blend;
  lightblend_merge_fn merge;
};

// Exits with a message if they cannot be had.
EntryPoints load_entry_points();

// Those of another build of the library, loaded from `file` beside ours. Exits with a message
// if they cannot be had.
EntryPoints load_baseline(const char* file);

}  // namespace lightblend::bench
