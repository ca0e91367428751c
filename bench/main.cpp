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
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compositing/blend.h"
#include "compositing/merge.h"
#include "compositing/modes.h"
#include "compositing/paths.h"
#include "entry_points.h"
#include "random_data.h"

namespace lightblend::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// How a host lays out a layer's pixels: grey with its alpha interleaved is how hosts store grey
// layers that have one, and the alpha planes (and blend's mask) are then the pixels' second
// bytes. The planes are otherwise packed, but for the rarer layouts a host may pass: one byte
// for the whole run (stride 0), or bytes spread out (a plane stride of 3, every third byte).
struct PixelShape {
  const char* name;
  int channels, pixel_stride;
  bool interleaved_alpha;
  std::int32_t plane_stride = 1;
};

constexpr PixelShape kPixelShapes[] = {{"grey", 1, 1, false},       {"grey+a", 1, 2, true},
                                       {"rgb", 3, 3, false},        {"rgbx", 3, 4, false},
                                       {"grey/m0", 1, 1, false, 0}, {"grey/m3", 1, 1, false, 3},
                                       {"rgbx/m0", 3, 4, false, 0}, {"rgbx/m3", 3, 4, false, 3}};
// "vivid" for Vivid Light: each mode's English name to its first space, in lower case.
std::string short_name_of(const char* name) {
  std::string short_name;
  for (const char* c = name; *c != '\0' && *c != ' '; ++c) {
    short_name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return short_name;
}

const std::vector<std::string>& mode_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    Modes::for_each([&](auto kernel) { all.push_back(short_name_of(decltype(kernel)::name)); });
    return all;
  }();
  return names;
}
constexpr int kRejectedMode = -1;

enum class Operation { blend, merge };
const char* name_of(Operation op) { return op == Operation::blend ? "blend" : "merge"; }
const char* name_of_mode(int mode) {
  return mode == kRejectedMode ? "reject" : mode_names()[static_cast<std::size_t>(mode)].c_str();
}

// "Vivid Light", ..., in index order.
std::vector<const char*> mode_titles() {
  std::vector<const char*> titles;
  Modes::for_each([&](auto kernel) { titles.push_back(decltype(kernel)::name); });
  return titles;
}

using test::layer_like_plane;
using test::random_bytes;

// The buffers of one row and the two calls on them. A blend takes the top alpha as its mask.
struct Inputs {
  Bytes top, base, out, top_alpha, base_alpha;
  BlendRun blend;
  MergeRun merge;
};

std::unique_ptr<Inputs> make_inputs(const PixelShape& layout, int count, bool typical) {
  std::mt19937 random(static_cast<unsigned>(count) * 31 + layout.pixel_stride);
  const std::size_t bytes = static_cast<std::size_t>(count) * layout.pixel_stride;
  auto in = std::make_unique<Inputs>();
  in->top = random_bytes(random, bytes);
  in->base = random_bytes(random, bytes);
  in->out.resize(static_cast<std::size_t>(count) * (layout.channels + 1));
  const auto plane = [&] {
    Bytes packed = typical ? layer_like_plane(random, count) : random_bytes(random, count);
    if (layout.plane_stride <= 1) {
      return packed;
    }
    Bytes spread(static_cast<std::size_t>(count) * layout.plane_stride);
    for (int i = 0; i < count; ++i) {
      spread[static_cast<std::size_t>(i) * layout.plane_stride] = packed[i];
    }
    return spread;
  };
  in->top_alpha = plane();
  in->base_alpha = plane();
  const std::uint8_t* top_alpha = in->top_alpha.data();
  const std::uint8_t* base_alpha = in->base_alpha.data();
  std::int32_t alpha_stride = layout.plane_stride;
  if (layout.interleaved_alpha) {
    for (int i = 0; i < count; ++i) {
      in->top[static_cast<std::size_t>(i) * layout.pixel_stride + 1] = in->top_alpha[i];
      in->base[static_cast<std::size_t>(i) * layout.pixel_stride + 1] = in->base_alpha[i];
    }
    top_alpha = in->top.data() + 1;
    base_alpha = in->base.data() + 1;
    alpha_stride = layout.pixel_stride;
  }
  in->blend = {in->base.data(),     in->top.data(), top_alpha,
               layout.pixel_stride, alpha_stride,   count};
  in->merge = {in->out.data(),      in->top.data(), in->base.data(), top_alpha, base_alpha,
               layout.pixel_stride, alpha_stride,   alpha_stride,    count};
  return in;
}

// Something to time: `repeat(n)` makes the call n times, the call inlined into the loop, so that
// timing a call of one pixel measures the call and not the benchmark.
class Timed {
 public:
  virtual ~Timed() = default;
  virtual void repeat(long n) const = 0;
};

template <class Call>
class TimedCall final : public Timed {
 public:
  explicit TimedCall(Call call) : call_(call) {}
  void repeat(long n) const override {
    for (long i = 0; i < n; ++i) {
      call_();
    }
  }

 private:
  Call call_;
};

template <class Call>
std::unique_ptr<Timed> timed(Call call) {
  return std::make_unique<TimedCall<Call>>(call);
}

// For each call, the best and the median over several rounds of the mean time of one call, a
// round at least `budget` long per call. The calls take turns round by round, so that a slow
// spell of a shared machine weighs on all of them alike.
struct Seconds {
  double best, median;
};

std::vector<Seconds> seconds_per_call(const std::vector<std::unique_ptr<Timed>>& calls,
                                      double budget, int rounds) {
  using Clock = std::chrono::steady_clock;
  const auto time_batch = [](const Timed& call, long count) {
    const auto start = Clock::now();
    call.repeat(count);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<long> batches;
  for (const auto& call : calls) {
    long batch = 1;
    while (time_batch(*call, batch) < budget / 20 && batch < (1L << 24)) {
      batch *= 2;
    }
    batches.push_back(batch);
  }
  std::vector<std::vector<double>> samples(calls.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < calls.size(); ++c) {
      long count = 0;
      double elapsed = 0;
      do {
        elapsed += time_batch(*calls[c], batches[c]);
        count += batches[c];
      } while (elapsed < budget);
      samples[c].push_back(elapsed / static_cast<double>(count));
    }
  }
  std::vector<Seconds> seconds;
  for (auto& s : samples) {
    std::sort(s.begin(), s.end());
    seconds.push_back({s.front(), s[s.size() / 2]});
  }
  return seconds;
}

struct Options {
  bool smoke = false;     // one short round of every row, for the test suite
  bool markdown = false;  // the README's table instead of every row
  std::string only;       // run only the rows whose "op mode layout" contains this
  std::vector<int> lengths = {1, 8, 64, 4096, 1048576};
  double budget = 0.02;  // seconds a call is repeated for in each round
  int rounds = 7;
};

// The paths measured beside the entry points: every supported vector path but the fastest, which
// is what the entry points run, each forced.
std::vector<const Path*> forced_paths() {
  std::vector<const Path*> forced;
  for (const Path* path : paths()) {
    if (path->isa != Isa::scalar && path != &fastest_path() && path->supported()) {
      forced.push_back(path);
    }
  }
  return forced;
}

struct Row {
  Operation op;
  int mode;  // kRejectedMode: a call that does no work
  const PixelShape* layout;
  int count;
  bool typical;
};

// ns a pixel of each way of computing a row, best and median over the rounds.
struct Figures {
  Seconds entry, reference;
  std::optional<Seconds> baseline;
  std::vector<Seconds> forced;  // in the order of forced_paths()
};

std::unique_ptr<Timed> entry_call(const EntryPoints& host, const Row& row, const Inputs& in) {
  const int channels = row.layout->channels;
  const int mode = row.mode;
  if (row.op == Operation::blend) {
    return timed([fn = host.blend, r = in.blend, channels, mode] {
      fn(r.base, r.top, r.mask, r.pixel_stride, r.mask_stride, channels, r.count, mode);
    });
  }
  return timed([fn = host.merge, r = in.merge, channels, mode] {
    fn(r.out, r.top, r.base, r.top_alpha, r.base_alpha, r.pixel_stride, r.top_alpha_stride,
       r.base_alpha_stride, channels, r.count, mode);
  });
}

// The definition itself, pixel by pixel, as the plain loop a host could write: no checks of
// overlap and no floating-point environment (which a host would need to set for it to give the
// defined bytes). Called as the entry points are, through a function of their signature that is
// never inlined, so that a short call's figures compare the calls themselves.
[[gnu::noinline]] void LIGHTBLEND_CALL
blend_by_reference(std::uint8_t* base, const std::uint8_t* top, const std::uint8_t* mask,
                   std::int32_t pixel_stride, std::int32_t mask_stride, std::int32_t channels,
                   std::int32_t count, std::int32_t mode) {
  blend_reference({base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

[[gnu::noinline]] void LIGHTBLEND_CALL merge_by_reference(
    std::uint8_t* out, const std::uint8_t* top, const std::uint8_t* base,
    const std::uint8_t* top_alpha, const std::uint8_t* base_alpha, std::int32_t pixel_stride,
    std::int32_t top_alpha_stride, std::int32_t base_alpha_stride, std::int32_t channels,
    std::int32_t count, std::int32_t mode) {
  merge_reference({out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
                   base_alpha_stride, count},
                  channels, mode);
}

const EntryPoints kReference = {"the scalar reference", blend_by_reference, merge_by_reference};

std::unique_ptr<Timed> path_call(const Path& path, const Row& row, const Inputs& in) {
  const int channels = row.layout->channels;
  const int mode = row.mode;
  if (row.op == Operation::blend) {
    return timed([&path, r = in.blend, channels, mode] { blend_on(path, r, channels, mode); });
  }
  return timed([&path, r = in.merge, channels, mode] { merge_on(path, r, channels, mode); });
}

Figures measure(const Row& row, const EntryPoints& host, const EntryPoints* baseline,
                const Options& options) {
  const auto in = make_inputs(*row.layout, row.count, row.typical);
  std::vector<std::unique_ptr<Timed>> calls;
  calls.push_back(entry_call(host, row, *in));
  calls.push_back(entry_call(kReference, row, *in));
  if (baseline != nullptr) {
    calls.push_back(entry_call(*baseline, row, *in));
  }
  const std::vector<const Path*> forced = forced_paths();
  for (const Path* path : forced) {
    calls.push_back(path_call(*path, row, *in));
  }
  const std::vector<Seconds> seconds = seconds_per_call(calls, options.smoke ? 0.0 : options.budget,
                                                        options.smoke ? 1 : options.rounds);
  const double per_pixel = 1e9 / row.count;
  const auto ns = [&](const Seconds& s) {
    return Seconds{s.best * per_pixel, s.median * per_pixel};
  };
  Figures figures{ns(seconds[0]), ns(seconds[1]), std::nullopt, {}};
  std::size_t next = 2;
  if (baseline != nullptr) {
    figures.baseline = ns(seconds[next++]);
  }
  for (std::size_t i = 0; i < forced.size(); ++i) {
    figures.forced.push_back(ns(seconds[next++]));
  }
  return figures;
}

std::string row_name(const Row& row) {
  return std::string(name_of(row.op)) + " " + name_of_mode(row.mode) + " " + row.layout->name;
}

// Every operation, mode, layout, length and kind of data, then what a call costs that does no
// work.
std::vector<Row> all_rows(const Options& options) {
  std::vector<Row> rows;
  for (const Operation op : {Operation::blend, Operation::merge}) {
    for (int mode = 0; mode < mode_count; ++mode) {
      for (const PixelShape& layout : kPixelShapes) {
        for (const int count : options.lengths) {
          for (const bool typical : {false, true}) {
            rows.push_back({op, mode, &layout, count, typical});
          }
        }
      }
    }
  }
  const PixelShape& rgbx = kPixelShapes[3];
  for (const Operation op : {Operation::blend, Operation::merge}) {
    rows.push_back({op, kRejectedMode, &rgbx, 1, false});
  }
  return rows;
}

void print_header(const EntryPoints& host, const EntryPoints* baseline) {
  std::printf("lightblend-bench: %s; fastest path here: %s\n", host.description.c_str(),
              fastest_path().name);
  if (baseline != nullptr) {
    std::printf("baseline: %s\n", baseline->description.c_str());
  }
  std::printf(
      "ns/px: nanoseconds a pixel (a call, for calls of 1 pixel or none), the best of the rounds "
      "and their median; x ref: speed-up over the scalar reference%s.\n\n",
      baseline != nullptr ? "; x base: speed-up over the baseline" : "");
  std::printf("%-5s %-6s %-6s %7s %-7s | %8s %8s %7s |", "op", "mode", "lay", "pixels", "data",
              "ns/px", "median", "x ref");
  if (baseline != nullptr) {
    std::printf(" %8s %7s |", "baseline", "x base");
  }
  for (const Path* path : forced_paths()) {
    std::printf(" %8s %7s |", path->name, "x ref");
  }
  std::printf(" %8s\n", "scalar");
}

void print_row(const Row& row, const Figures& f) {
  std::printf("%-5s %-6s %-6s %7d %-7s | %8.3f %8.3f %7.1f |", name_of(row.op),
              name_of_mode(row.mode), row.layout->name, row.count,
              row.typical ? "typical" : "random", f.entry.best, f.entry.median,
              f.reference.best / f.entry.best);
  if (f.baseline) {
    std::printf(" %8.3f %7.2f |", f.baseline->best, f.baseline->best / f.entry.best);
  }
  for (const Seconds& forced : f.forced) {
    std::printf(" %8.3f %7.1f |", forced.best, f.reference.best / forced.best);
  }
  std::printf(" %8.3f\n", f.reference.best);
  std::fflush(stdout);
}

// "AMD EPYC (family 25, model 1)": the processor the figures come from.
std::string machine() {
  std::FILE* cpuinfo = std::fopen("/proc/cpuinfo", "r");
  if (cpuinfo == nullptr) {
    return "an unknown processor";
  }
  std::string name, family, model;
  char line[512];
  while (std::fgets(line, sizeof line, cpuinfo) != nullptr && (name.empty() || model.empty())) {
    std::string text(line);
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string key = text.substr(0, text.find_last_not_of(" \t", colon - 1) + 1);
    std::string value = text.substr(text.find_first_not_of(' ', colon + 1));
    value.erase(value.find_last_not_of("\r\n ") + 1);
    if (key == "model name" && name.empty()) {
      name = value;
    } else if (key == "cpu family" && family.empty()) {
      family = value;
    } else if (key == "model" && model.empty()) {
      model = value;
    }
  }
  std::fclose(cpuinfo);
  if (name.empty()) {
    return "an unknown processor";
  }
  return family.empty() ? name : name + " (family " + family + ", model " + model + ")";
}

// Three significant figures or so, as the README shows them.
std::string figure(double x) {
  char text[32];
  std::snprintf(text, sizeof text, x < 1 ? "%.3f" : x < 10 ? "%.2f" : "%.1f", x);
  return text;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
  return text;
}

// The README's table: rows of 4096 pixels of random data unless a column says otherwise, ns a
// pixel (best of the rounds) with the speed-up over the scalar reference in brackets.
void print_markdown(const EntryPoints& host, const Options& options) {
  struct Column {
    const char* title;
    int layout, count;
    bool typical;
    bool forced;  // on the next slower vector path, when there is one
  };
  const std::vector<const Path*> forced = forced_paths();
  std::vector<Column> columns = {{"grey", 0, 4096, false, false},
                                 {"grey + alpha, stride 2", 1, 4096, false, false},
                                 {"colour, stride 3", 2, 4096, false, false},
                                 {"colour, stride 4", 3, 4096, false, false},
                                 {"stride 4, 64 px", 3, 64, false, false},
                                 {"stride 4, 8 px", 3, 8, false, false},
                                 {"stride 4, typical layer", 3, 4096, true, false}};
  std::string forced_title;
  if (!forced.empty()) {
    forced_title = std::string("stride 4, ") + forced.back()->name + " only";
    columns.push_back({forced_title.c_str(), 3, 4096, false, true});
  }
  std::printf(
      "%s, %s on %s, %s. Rows of 4096 pixels of random data unless said otherwise; ns a "
      "pixel with the speed-up over the scalar reference in brackets.\n\n",
      host.description.c_str(), fastest_path().name, machine().c_str(), today().c_str());
  std::printf("| operation | mode |");
  for (const Column& c : columns) {
    std::printf(" %s |", c.title);
  }
  std::printf(" scalar reference, stride 4 |\n|---|---|");
  for (std::size_t i = 0; i <= columns.size(); ++i) {
    std::printf("---|");
  }
  std::printf("\n");
  for (const Operation op : {Operation::blend, Operation::merge}) {
    for (int mode = 0; mode < mode_count; ++mode) {
      std::printf("| `%s` | %s |", name_of(op), mode_titles()[mode]);
      double reference = 0;
      for (const Column& c : columns) {
        const Row row{op, mode, &kPixelShapes[c.layout], c.count, c.typical};
        const Figures f = measure(row, host, nullptr, options);
        const double ns = c.forced ? f.forced.back().best : f.entry.best;
        std::printf(" %s (%.1f×) |", figure(ns).c_str(), f.reference.best / ns);
        if (c.layout == 3 && c.count == 4096 && !c.typical) {
          reference = f.reference.best;
        }
      }
      std::printf(" %s |\n", figure(reference).c_str());
      std::fflush(stdout);
    }
  }
}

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
