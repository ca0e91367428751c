// The rows of the benchmark: what each one computes, on which buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compositing/blend.h"
#include "compositing/merge.h"
#include "pixel_shapes.h"

namespace lightblend::bench {

using Bytes = std::vector<std::uint8_t>;

struct Options {
  bool smoke = false;     // one short round of every row, for the test suite
  bool markdown = false;  // the README's table instead of every row
  std::string only;       // run only the rows whose "op mode layout" contains this
  std::vector<int> lengths = {1, 8, 64, 4096, 1048576};
  double budget = 0.02;  // seconds a call is repeated for in each round
  int rounds = 7;
};

// How a host lays out a layer's pixels: grey with its alpha interleaved is how hosts store grey
// layers that have one, and the alpha planes (and blend's mask) are then the pixels' second
// bytes. The planes are otherwise packed, but for the rarer layouts a host may pass: one byte
// for the whole run (stride 0), or bytes spread out (a plane stride of 3, every third byte).
// "grey/s2" is grey with a spare second byte and packed planes of its own.
struct Layout {
  const char* name;
  test::PixelShape pixels;
  bool interleaved_alpha;
  std::int32_t plane_stride = 1;
};

inline constexpr Layout kLayouts[] = {{"grey", test::kGrey, false},
                                      {"grey+a", test::kGreyAndAlpha, true},
                                      {"rgb", test::kRgb, false},
                                      {"rgbx", test::kRgbx, false},
                                      {"grey/m0", test::kGrey, false, 0},
                                      {"grey/m3", test::kGrey, false, 3},
                                      {"rgbx/m0", test::kRgbx, false, 0},
                                      {"rgbx/m3", test::kRgbx, false, 3},
                                      {"grey/s2", test::kGreyAndAlpha, false}};

inline constexpr int kRejectedMode = -1;

enum class Operation { blend, merge };
const char* name_of(Operation op);
// "vivid" for Vivid Light, or "reject" for kRejectedMode.
const char* name_of_mode(int mode);
// "Vivid Light", ..., in index order.
std::vector<const char*> mode_titles();

struct Row {
  Operation op;
  int mode;  // kRejectedMode: a call that does no work
  const Layout* layout;
  int count;
  bool typical;
};

// "blend vivid rgbx": what --only matches.
std::string row_name(const Row& row);

// Every operation, mode, layout, length and kind of data, then what a call costs that does no
// work.
std::vector<Row> all_rows(const Options& options);

// The buffers of one row and the two calls on them. A blend takes the top alpha as its mask.
struct Inputs {
  Bytes top, base, out, top_alpha, base_alpha;
  BlendRun blend;
  MergeRun merge;
};

std::unique_ptr<Inputs> make_inputs(const Layout& layout, int count, bool typical);

}  // namespace lightblend::bench
