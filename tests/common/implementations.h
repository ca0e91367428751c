// The implementations of the two pixel operations that the memory tests run side by side: each
// path of the pixel code that this processor supports, the entry points themselves (the DLL
// under Wine), and a plain model of the definition written here, independently of the product's
// run loops, which every one of them is held to.
#pragma once

#include <string>
#include <vector>

#include "compositing/paths.h"
#include "lightblend.h"

namespace lightblend::test {

// An implementation of the two pixel operations behind the entry points' own signatures.
struct Implementation {
  std::string name;
  lightblend_blend_fn blend;
  lightblend_merge_fn merge;
};

// One pixel at a time, every read and every write in the defined order, through the plainest
// arithmetic that gives the defined bytes. It shares only the kernels with the product.
const Implementation& model_implementation();

// The product's reference run operations, the definition the faster paths are compared with.
const Implementation& reference_implementation();

// Every vector path of the build, supported here or not: what the path tests run, each skipped
// where this processor lacks it.
std::vector<const Path*> vector_paths();

// Every path of the table of paths that this processor supports, run as the entry points run
// them (arguments that do no work return, layouts a path does not take go to the reference).
const std::vector<Implementation>& path_implementations();

// The supported paths and the entry points of api(), which is what a host calls. Defined only
// in the test programs, which have api().
const std::vector<Implementation>& implementations_under_test();

}  // namespace lightblend::test
