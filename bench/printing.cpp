/*
 * Turns measured figures into text on stdout, either as a fixed-width table or as Markdown. For
 * the fixed-width table the caller prints the header once and then passes in rows it has measured;
 * the optional baseline and forced-path columns of both must agree in order and width. The
 * Markdown table instead runs its own measurements, cell by cell, as it prints.
 */
#include "printing.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace lightblend::bench {
namespace {

// "AMD EPYC (family 25, model 1)": the processor the figures come from.
std::string machine() {
  std::FILE* cpuinfo = std::fopen("/proc/cpuinfo", "r");
  if (cpuinfo == nullptr) {
    return "an unknown processor";
  }
  std::string name, family, model;
  char line[512];
  // Stops once name and model are both known, so a family line counts only if it comes before that
  // point.
  while (std::fgets(line, sizeof line, cpuinfo) != nullptr && (name.empty() || model.empty())) {
    std::string text(line);
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    // The key loses the padding before its colon and the value its leading spaces and line end:
    // "model\t\t: 1\n" gives "model" and "1".
    std::string key = text.substr(0, text.find_last_not_of(" \t", colon - 1) + 1);
    std::string value = text.substr(text.find_first_not_of(' ', colon + 1));
    value.erase(value.find_last_not_of("\r\n ") + 1);
    // Whole keys are compared because "model" is also the start of "model name". The empty checks
    // keep the first processor's values.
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
  // Fewer decimals as the value grows: 0.1234 gives "0.123", 2.346 gives "2.35" and 45.67 gives
  // "45.7".
  std::snprintf(text, sizeof text, x < 1 ? "%.3f" : x < 10 ? "%.2f" : "%.1f", x);
  return text;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  // gmtime makes this the UTC date, whatever the machine's time zone.
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
  return text;
}

}  // namespace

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
  // Same order as Figures::forced, which measure() fills from forced_paths() too, so print_row's
  // cells fall under the right names.
  for (const Path* path : forced_paths()) {
    std::printf(" %8s %7s |", path->name, "x ref");
  }
  std::printf(" %8s\n", "scalar");
}

// A speed-up is the other way's best time over the entry point's best: 2.0 ns against 0.25 ns
// prints 8.0, and below 1 the entry point is the slower. The forced columns differ: they set the
// reference against the forced path itself.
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
  // Flushed so that each row appears as soon as it is measured, even through a pipe.
  std::fflush(stdout);
}

void print_markdown(const EntryPoints& host, const Options& options) {
  struct Column {
    const char* title;
    int layout, count;
    bool typical;
    bool forced;  // on the next slower vector path, when there is one
  };
  const std::vector<const Path*> forced = forced_paths();
  // The second value is an index into kLayouts (3 is "rgbx"), so reordering that table changes
  // what these columns measure.
  std::vector<Column> columns = {{"grey", 0, 4096, false, false},
                                 {"grey + alpha, stride 2", 1, 4096, false, false},
                                 {"colour, stride 3", 2, 4096, false, false},
                                 {"colour, stride 4", 3, 4096, false, false},
                                 {"stride 4, 64 px", 3, 64, false, false},
                                 {"stride 4, 8 px", 3, 8, false, false},
                                 {"stride 4, typical layer", 3, 4096, true, false}};
  // Declared outside the block because the column keeps just a pointer to its characters; it must
  // outlive the columns and stay unmodified.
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
  // One separator more than there are columns, for the closing scalar reference column: 7 columns
  // take 8.
  for (std::size_t i = 0; i <= columns.size(); ++i) {
    std::printf("---|");
  }
  std::printf("\n");
  for (const Operation op : {Operation::blend, Operation::merge}) {
    for (int mode = 0; mode < mode_count; ++mode) {
      std::printf("| `%s` | %s |", name_of(op), mode_titles()[mode]);
      double reference = 0;
      for (const Column& c : columns) {
        const Row row{op, mode, &kLayouts[c.layout], c.count, c.typical};
        // Each cell is timed together with its own scalar reference, so its ratio compares figures
        // from one measurement. The lengths and the row filter in the options have no effect here.
        const Figures f = measure(row, host, nullptr, options);
        const double ns = c.forced ? f.forced.back().best : f.entry.best;
        std::printf(" %s (%.1f×) |", figure(ns).c_str(), f.reference.best / ns);
        // The last column's figure comes from the 4096-pixel random run at stride 4. The forced
        // column matches too and, when present, comes later and supplies it.
        if (c.layout == 3 && c.count == 4096 && !c.typical) {
          reference = f.reference.best;
        }
      }
      std::printf(" %s |\n", figure(reference).c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace lightblend::bench
