// lightblend-bench: nanoseconds per pixel of blend and merge for every mode, layout and run
// length, on random data and on data like a real layer's, with the speed-up over the scalar
// reference, beside an older build of the library when one is given, all measured in one run.
//
// The entry points are the ones a host gets (the DLL under Windows, the linked library
// natively); the reference and the forced vector paths come from the same sources linked in.
// `--baseline FILE` loads a second build of the library (under Windows a DLL of another file
// name, so that the loader keeps both) and times its entry points beside ours.
// `--markdown` prints the speed table of the README instead: the machine, the date and the rows
// that table shows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "entry_points.h"
#include "printing.h"
#include "rows.h"
#include "timing.h"

namespace lightblend::bench {
namespace {

void usage() {
  std::fprintf(stderr,
               "usage: lightblend-bench [--smoke] [--markdown] [--length PIXELS] "
               "[--only \"OP MODE LAYOUT\"] [--rounds N] [--baseline LIBRARY]\n");
  std::exit(2);
}

}  // namespace
}  // namespace lightblend::bench

int main(int argc, char** argv) {
  using namespace lightblend::bench;
  Options options;
  const char* baseline_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--smoke") {
      options.smoke = true;
      options.lengths = {1, 8, 64};
    } else if (arg == "--markdown") {
      options.markdown = true;
    } else if (arg == "--length" && has_value) {
      options.lengths = {std::atoi(argv[++i])};
    } else if (arg == "--only" && has_value) {
      options.only = argv[++i];
    } else if (arg == "--rounds" && has_value) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--baseline" && has_value) {
      baseline_file = argv[++i];
    } else {
      usage();
    }
  }
  const EntryPoints host = load_entry_points();
  if (options.markdown) {
    print_markdown(host, options);
    return 0;
  }
  const std::optional<EntryPoints> baseline =
      baseline_file != nullptr ? std::optional(load_baseline(baseline_file)) : std::nullopt;
  const EntryPoints* base = baseline ? &*baseline : nullptr;
  print_header(host, base);
  for (const Row& row : all_rows(options)) {
    if (row_name(row).find(options.only) != std::string::npos) {
      print_row(row, measure(row, host, base, options));
    }
  }
  return 0;
}
