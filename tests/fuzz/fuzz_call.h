// What both fuzz targets do with an input: decode a call, a memory layout and the bytes in it,
// run the reference on one copy of that memory and every supported path on another, and stop
// at the first byte in which they differ or the first access outside the call's bytes.
//
// Half the inputs take one of the overlapping layouts of the aliasing tests, which random
// offsets would seldom hit exactly. The others place each buffer in an allocation of its own or
// in one it shares with an earlier buffer, at an offset of the input's choosing: any overlap.
// Allocations end exactly at their last byte and start at any of 64 alignments.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "access_watch.h"
#include "call_shapes.h"
#include "compositing/runs.h"
#include "memory_image.h"

namespace lightblend::fuzz {

template <class Call>
struct Case {
  Call call;
  std::vector<test::Placement> placements;
};

Case<test::BlendCall> consume_blend_case(FuzzedDataProvider& in);
Case<test::MergeCall> consume_merge_case(FuzzedDataProvider& in);

template <class Call>
bool does_work(const Call& call) {
  return call_does_work(call.mode, call.channels, call.count, call.pixel_stride);
}

// The call's buffers; a call that does no work gets small ones, none of which it may touch.
template <class Call>
std::array<test::Span, Call::region_count> buffers_of(const Call& call) {
  if (does_work(call)) {
    return test::spans_of(call);
  }
  std::array<test::Span, Call::region_count> nominal;
  nominal.fill({0, 16});
  return nominal;
}

// The buffers as placed, at a misalignment and with bytes that the rest of the input gives.
test::MemoryImage consume_image(FuzzedDataProvider& in, std::span<const test::Span> spans,
                                std::span<const test::Placement> placements);

// Prints the call, its layout and the first byte that differs, and aborts.
[[noreturn]] void report_difference(const std::string& call, const test::MemoryImage& image,
                                    std::size_t region_count, const char* path,
                                    const std::string& difference);

// Runs the call under a Watch; returns how many of its accesses touched the image.
template <class Call>
std::size_t run_watched(const Call& call, const test::Implementation& path,
                        const test::MemoryImage& image) {
  const Watch watch(permitted_accesses(call, image, does_work(call)));
  call(path, image.pointers<typename Call::Pointers>());
  return watch.accesses();
}

// Aborts unless every path reports its accesses to the harness. Code of a path built without
// the options in tests/fuzz/CMakeLists.txt would be held only to ASan's coarser bounds.
void require_watched_paths();

template <class Call>
void check_every_path(const Case<Call>& c, FuzzedDataProvider& in) {
  const test::MemoryImage initial = consume_image(in, buffers_of(c.call), c.placements);
  const test::MemoryImage expected(initial);
  run_watched(c.call, test::reference_implementation(), expected);
  for (const test::Implementation& path : test::path_implementations()) {
    const test::MemoryImage actual(initial);
    run_watched(c.call, path, actual);
    const std::string difference = test::difference(actual, expected);
    if (!difference.empty()) {
      std::ostringstream what;
      what << c.call;
      report_difference(what.str(), initial, Call::region_count, path.name.c_str(), difference);
    }
  }
}

}  // namespace lightblend::fuzz
