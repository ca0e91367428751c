// The implementations every memory test holds against the reference: each path of the pixel code
// that this processor runs, and the entry points themselves (the DLL under Wine).
#pragma once

#include <vector>

#include "api.h"
#include "lightblend.h"

namespace lightblend::test {

// An implementation of the two pixel operations behind the entry points' own signatures.
struct Path {
  const char* name;
  lightblend_blend_fn blend;
  lightblend_merge_fn merge;
};

// The plain definition, in the defined order of reads and writes.
const Path& reference_path();

// Every path of the pixel code linked into this program that this processor supports.
const std::vector<Path>& compositing_paths();

// The supported paths and the entry points of api(), which is what a host calls. Inline, so that
// a program without api() (a fuzzer) can use the rest of this header.
inline const std::vector<Path>& paths_under_test() {
  static const std::vector<Path> paths = [] {
    std::vector<Path> all = compositing_paths();
    all.push_back({"entry points", api().blend, api().merge});
    return all;
  }();
  return paths;
}

}  // namespace lightblend::test
