// How long each way of computing a row takes: the entry points, the scalar reference, a
// baseline build's entry points and each slower vector path forced, timed side by side.
#pragma once

#include <optional>
#include <vector>

#include "compositing/paths.h"
#include "entry_points.h"
#include "rows.h"

namespace lightblend::bench {

// The best and the median over the rounds.
struct Seconds {
  double best, median;
};

// ns a pixel of each way of computing a row, best and median over the rounds.
struct Figures {
  Seconds entry, reference;
  std::optional<Seconds> baseline;
  std::vector<Seconds> forced;  // in the order of forced_paths()
};

// The paths measured beside the entry points: every supported vector path but the fastest, which
// is what the entry points run, each forced.
std::vector<const Path*> forced_paths();

// `baseline` may be null.
Figures measure(const Row& row, const EntryPoints& host, const EntryPoints* baseline,
                const Options& options);

}  // namespace lightblend::bench
