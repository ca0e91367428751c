/*
 * Lists what the benchmark can measure and builds the data for one measurement. A row is a light
 * description that points into kLayouts; its buffers are made separately by make_inputs, so
 * listing the rows allocates no pixels. Mode names are derived from kModeNames.
 */
#include "rows.h"

#include <cctype>
#include <random>

#include "compositing/mode_names.h"
#include "random_data.h"

namespace lightblend::bench {
namespace {

// "vivid" for Vivid Light: each mode's English name to its first space, in lower case.
std::string short_name_of(const char* name) {
  std::string short_name;
  for (const char* c = name; *c != '\0' && *c != ' '; ++c) {
    // The cast matters because tolower is undefined for negative char values other than EOF.
    short_name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return short_name;
}

// Built once and then left unchanged, since name_of_mode hands out pointers into these strings.
const std::vector<std::string>& mode_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const ModeName& mode : kModeNames) {
      all.push_back(short_name_of(mode.name));
    }
    return all;
  }();
  return names;
}

}  // namespace

const char* name_of(Operation op) { return op == Operation::blend ? "blend" : "merge"; }

const char* name_of_mode(int mode) {
  // Apart from kRejectedMode, the mode must be a valid index: the lookup is unchecked.
  return mode == kRejectedMode ? "reject" : mode_names()[static_cast<std::size_t>(mode)].c_str();
}

std::vector<const char*> mode_titles() {
  std::vector<const char*> titles;
  for (const ModeName& mode : kModeNames) {
    titles.push_back(mode.name);
  }
  return titles;
}

std::string row_name(const Row& row) {
  return std::string(name_of(row.op)) + " " + name_of_mode(row.mode) + " " + row.layout->name;
}

// The five default lengths give 2 × 9 × 5 × 2 = 180 rows a mode, plus the two rejected calls,
// which are added whatever the lengths.
std::vector<Row> all_rows(const Options& options) {
  std::vector<Row> rows;
  for (const Operation op : {Operation::blend, Operation::merge}) {
    for (int mode = 0; mode < mode_count; ++mode) {
      for (const Layout& layout : kLayouts) {
        for (const int count : options.lengths) {
          for (const bool typical : {false, true}) {
            rows.push_back({op, mode, &layout, count, typical});
          }
        }
      }
    }
  }
  const Layout& rgbx = kLayouts[3];
  for (const Operation op : {Operation::blend, Operation::merge}) {
    // One pixel, so that the figure per pixel is the cost of the call.
    rows.push_back({op, kRejectedMode, &rgbx, 1, false});
  }
  return rows;
}

using test::Random;

std::unique_ptr<Inputs> make_inputs(const Layout& layout, int count, bool typical) {
  // Seeded from length and stride alone, so rows that differ just in mode or operation share a
  // seed: 64 pixels at stride 4 give 1988.
  Random random(static_cast<unsigned>(count) * 31 + layout.pixels.pixel_stride);
  const std::size_t bytes = static_cast<std::size_t>(count) * layout.pixels.pixel_stride;
  auto in = std::make_unique<Inputs>();
  in->top = random.bytes(bytes);
  in->base = random.bytes(bytes);
  // Merge writes packed pixels with an alpha after the channels, whatever the input stride: three
  // channels take 4 bytes a pixel.
  in->out.resize(static_cast<std::size_t>(count) * (layout.pixels.channels + 1));
  const auto plane = [&] {
    Bytes packed = typical ? random.layer_like(count) : random.bytes(count);
    if (layout.plane_stride <= 1) {
      return packed;
    }
    // Pixel i's byte goes to i × stride and the gaps stay zero: four pixels at stride 3 fill bytes
    // 0, 3, 6 and 9 of 12.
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
  // Overwrites the random second byte of each pixel with its alpha, then points the calls into the
  // pixels instead of the separate planes.
  if (layout.interleaved_alpha) {
    for (int i = 0; i < count; ++i) {
      in->top[static_cast<std::size_t>(i) * layout.pixels.pixel_stride + 1] = in->top_alpha[i];
      in->base[static_cast<std::size_t>(i) * layout.pixels.pixel_stride + 1] = in->base_alpha[i];
    }
    top_alpha = in->top.data() + 1;
    base_alpha = in->base.data() + 1;
    alpha_stride = layout.pixels.pixel_stride;
  }
  // Both runs hold raw pointers into this object's vectors, so these must not be resized, nor the
  // object copied in the hope of independent buffers. Blend works in place: a repeated call starts
  // from the base the last one left.
  in->blend = {in->base.data(), in->top.data(), top_alpha, layout.pixels.pixel_stride,
               alpha_stride,    count};
  in->merge = {in->out.data(), in->top.data(), in->base.data(),
               top_alpha,      base_alpha,     layout.pixels.pixel_stride,
               alpha_stride,   alpha_stride,   count};
  return in;
}

}  // namespace lightblend::bench
