// lightblend-instruction-rows: each 4096-pixel row of the benchmark (rows.h: blend and merge,
// every mode and layout, random and layer-like data) computed once on the scalar path and once
// on the fastest, each call between two marker functions, for scripts/count-instructions, which
// runs this under qemu with its execution trace and counts the guest instructions executed
// between the markers. Where a processor's time cannot be measured (an emulated one), the count
// of instructions a pixel is the figure of speed.
//
// Prints one line a call, in the order of the calls: "blend vivid grey random<TAB>NEON".
#include <cstdio>
#include <string>

#include "compositing/paths.h"
#include "rows.h"

namespace {

// The trace names the functions whose code it runs; nothing may inline or merge them.
extern "C" [[gnu::noinline]] void lightblend_count_begin() { __asm__ volatile("" ::: "memory"); }
extern "C" [[gnu::noinline]] void lightblend_count_end() { __asm__ volatile("nop" ::: "memory"); }

}  // namespace

int main() {
  using namespace lightblend;
  using namespace lightblend::bench;
  Options options;
  options.lengths = {4096};
  const Path& scalar = *paths().front();
  const Path& fastest = fastest_path();
  // The first call finds the fastest path: outside every count.
  {
    const auto warm = make_inputs(kLayouts[0], 64, false);
    merge_run(warm->merge, 1, 0);
  }
  for (const Row& row : all_rows(options)) {
    if (row.mode == kRejectedMode) {
      continue;
    }
    for (const Path* path : {&scalar, &fastest}) {
      const auto in = make_inputs(*row.layout, row.count, row.typical);
      const std::int32_t channels = row.layout->pixels.channels;
      lightblend_count_begin();
      if (row.op == Operation::blend) {
        blend_on(*path, in->blend, channels, row.mode);
      } else {
        merge_on(*path, in->merge, channels, row.mode);
      }
      lightblend_count_end();
      std::printf("%s %s\t%s\n", row_name(row).c_str(), row.typical ? "layer-like" : "random",
                  path->name);
    }
  }
  return 0;
}
