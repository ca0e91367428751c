// What the benchmark prints: every row with its figures, or the README's table.
#pragma once

#include "entry_points.h"
#include "rows.h"
#include "timing.h"

namespace lightblend::bench {

// `baseline` may be null.
void print_header(const EntryPoints& host, const EntryPoints* baseline);
void print_row(const Row& row, const Figures& f);

// The README's table: rows of 4096 pixels of random data unless a column says otherwise, ns a
// pixel (best of the rounds) with the speed-up over the scalar reference in brackets.
void print_markdown(const EntryPoints& host, const Options& options);

}  // namespace lightblend::bench
