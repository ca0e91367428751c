// lightblend-bench: nanoseconds per pixel of blend and merge for every mode, layout and run
// length, on random data and on data like a real layer's, with the speed-up over the scalar
// reference and the cost relative to copying the same bytes, all measured in one run.
//
// The entry points are the ones a host gets (the DLL under Windows, the linked library
// natively); the reference and the forced SSE2 path come from the same sources linked in.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compositing/paths.h"
#include "entry_points.h"
#include "random_data.h"

namespace lightblend::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Layout {
  const char* name;
  int channels, pixel_stride;
};

constexpr Layout kLayouts[] = {{"grey", 1, 1}, {"rgb", 3, 3}, {"rgbx", 3, 4}};
constexpr const char* kModeNames[] = {"vivid", "linear", "pin"};

using test::layer_like_plane;
using test::random_bytes;

struct Inputs {
  Bytes top, base, out, top_alpha, base_alpha;
};

Inputs make_inputs(const Layout& layout, int count, bool typical) {
  std::mt19937 random(static_cast<unsigned>(count) * 31 + layout.pixel_stride);
  const std::size_t bytes = static_cast<std::size_t>(count) * layout.pixel_stride;
  Inputs in{random_bytes(random, bytes),
            random_bytes(random, bytes),
            Bytes(static_cast<std::size_t>(count) * (layout.channels + 1)),
            {},
            {}};
  in.top_alpha = typical ? layer_like_plane(random, count) : random_bytes(random, count);
  in.base_alpha = typical ? layer_like_plane(random, count) : random_bytes(random, count);
  return in;
}

// For each call, the best over several rounds of the mean time of one call, a round at least
// `budget` long per call. The calls take turns round by round, so that a slow spell of a shared
// machine weighs on all of them alike. Calls are timed in batches: reading the clock can cost
// more than a short call.
std::vector<double> seconds_per_call(const std::vector<std::function<void()>>& calls,
                                     double budget) {
  using Clock = std::chrono::steady_clock;
  const auto time_batch = [](const std::function<void()>& call, long count) {
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
      call();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<long> batches;
  for (const auto& call : calls) {
    long batch = 1;
    while (time_batch(call, batch) < budget / 20 && batch < (1L << 24)) {
      batch *= 2;
    }
    batches.push_back(batch);
  }
  std::vector<double> best(calls.size(), 1e30);
  for (int round = 0; round < 7; ++round) {
    for (std::size_t c = 0; c < calls.size(); ++c) {
      long count = 0;
      double elapsed = 0;
      do {
        elapsed += time_batch(calls[c], batches[c]);
        count += batches[c];
      } while (elapsed < budget);
      best[c] = std::min(best[c], elapsed / static_cast<double>(count));
    }
  }
  return best;
}

enum class Operation { blend, merge };

// One call of the operation on `in` by the given way of computing it.
std::function<void()> call_of(Operation op, const Layout& layout, int count, Inputs& in,
                              std::function<void(const BlendRun&)> blend_fn,
                              std::function<void(const MergeRun&)> merge_fn) {
  if (op == Operation::blend) {
    // The base is blended into over and over; the vector paths do not depend on its values.
    return [&in, &layout, count, blend_fn] {
      blend_fn({in.base.data(), in.top.data(), in.top_alpha.data(), layout.pixel_stride, 1, count});
    };
  }
  return [&in, &layout, count, merge_fn] {
    merge_fn({in.out.data(), in.top.data(), in.base.data(), in.top_alpha.data(),
              in.base_alpha.data(), layout.pixel_stride, 1, 1, count});
  };
}

struct Options {
  bool smoke = false;  // one short iteration of every row, for the test suite
  std::string only;    // run only the rows whose "op mode layout" contains this
};

// The paths measured beside the entry points: every supported vector path but the fastest, which
// is what the entry points run, each forced; the scalar reference comes last.
std::vector<const Path*> forced_paths() {
  std::vector<const Path*> forced;
  for (const Path* path : paths()) {
    if (path->isa != Isa::scalar && path != &fastest_path() && path->supported()) {
      forced.push_back(path);
    }
  }
  return forced;
}

void print_header(const EntryPoints& host) {
  std::printf("lightblend-bench: %s; fastest path here: %s\n", host.description,
              fastest_path().name);
  std::printf(
      "ns/px: nanoseconds a pixel. x ref: speed-up over the scalar reference. "
      "x copy: time relative to copying the same bytes.\n\n");
  std::printf("%-5s %-6s %-4s %7s %-7s | %8s %7s %6s |", "op", "mode", "lay", "pixels", "data",
              "ns/px", "x ref", "x copy");
  for (const Path* path : forced_paths()) {
    std::printf(" %8s %7s |", path->name, "x ref");
  }
  std::printf(" %8s %8s\n", "scalar", "copy");
}

void run_row(Operation op, const Layout& layout, int count, bool typical, int mode,
             const EntryPoints& host, const Options& options) {
  const std::string name = std::string(op == Operation::blend ? "blend" : "merge") + " " +
                           kModeNames[mode] + " " + layout.name;
  if (name.find(options.only) == std::string::npos) {
    return;
  }
  Inputs in = make_inputs(layout, count, typical);
  const double budget = options.smoke ? 0.0 : 0.02;
  const auto on_path = [&](const Path& path) {
    return call_of(
        op, layout, count, in, [&](const BlendRun& r) { blend_on(path, r, layout.channels, mode); },
        [&](const MergeRun& r) { merge_on(path, r, layout.channels, mode); });
  };
  const auto entry = call_of(
      op, layout, count, in,
      [&](const BlendRun& r) {
        host.blend(r.base, r.top, r.mask, r.pixel_stride, r.mask_stride, layout.channels, r.count,
                   mode);
      },
      [&](const MergeRun& r) {
        host.merge(r.out, r.top, r.base, r.top_alpha, r.base_alpha, r.pixel_stride,
                   r.top_alpha_stride, r.base_alpha_stride, layout.channels, r.count, mode);
      });
  Bytes copy_target(in.top.size());
  const auto copy = [&] { std::memcpy(copy_target.data(), in.top.data(), in.top.size()); };

  std::vector<std::function<void()>> calls = {entry};
  const std::vector<const Path*> forced = forced_paths();
  for (const Path* path : forced) {
    calls.push_back(on_path(*path));
  }
  calls.push_back(on_path(*paths()[0]));
  calls.push_back(copy);
  const std::vector<double> seconds = seconds_per_call(calls, budget);
  const double per_pixel = 1e9 / count;
  const double dll = seconds[0] * per_pixel;
  const double scalar = seconds[forced.size() + 1] * per_pixel;
  const double copied = seconds[forced.size() + 2] * per_pixel;
  std::printf("%-5s %-6s %-4s %7d %-7s | %8.3f %7.1f %6.1f |",
              op == Operation::blend ? "blend" : "merge", kModeNames[mode], layout.name, count,
              typical ? "typical" : "random", dll, scalar / dll, dll / copied);
  for (std::size_t i = 0; i < forced.size(); ++i) {
    const double on_forced = seconds[i + 1] * per_pixel;
    std::printf(" %8.3f %7.1f |", on_forced, scalar / on_forced);
  }
  std::printf(" %8.3f %8.3f\n", scalar, copied);
  std::fflush(stdout);
}

}  // namespace
}  // namespace lightblend::bench

int main(int argc, char** argv) {
  using namespace lightblend::bench;
  Options options;
  std::vector<int> lengths = {64, 4096, 1048576};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      options.smoke = true;
      lengths = {64};
    } else if (arg == "--length" && i + 1 < argc) {
      lengths = {std::atoi(argv[++i])};
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: lightblend-bench [--smoke] [--length PIXELS] [--only \"OP MODE LAYOUT\"]\n");
      return 2;
    }
  }
  const EntryPoints host = load_entry_points();
  print_header(host);
  for (const Operation op : {Operation::blend, Operation::merge}) {
    for (int mode = 0; mode < 3; ++mode) {
      for (const Layout& layout : kLayouts) {
        for (const int count : lengths) {
          for (const bool typical : {false, true}) {
            run_row(op, layout, count, typical, mode, host, options);
          }
        }
      }
    }
  }
  return 0;
}
