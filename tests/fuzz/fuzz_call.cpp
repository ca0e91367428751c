/*
 * Turns a fuzzer input into a pixel operation's arguments, the placement of its buffers and their
 * contents. The consume functions draw from one provider in sequence, so the order of the draws
 * decides what a saved input means, and changing it gives stored inputs another meaning. A case
 * comes first, either a listed overlap or a freely drawn call; consume_image follows and must be
 * last, because it uses up the remaining bytes. The other two entry points abort the program, one
 * when a path's accesses go unreported, the other when its result differs from the reference.
 */
#include "fuzz_call.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "overlapping_layouts.h"
#include "rejected_calls.h"

namespace lightblend::fuzz {
namespace {

// Long enough for every vector width and its tails, short enough to keep executions fast.
constexpr std::int32_t kMaxCount = 160;
constexpr std::size_t kAlignment = 64;
// Limits one joining step, not the total: buffers joined in a chain can lie further apart.
constexpr std::ptrdiff_t kMaxOverlapOffset = 24;

std::int32_t consume_mode(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange(0, mode_count - 1);
}

// The arguments both operations share; now and then a set that makes a call do nothing.
struct CallShape {
  std::int32_t channels, pixel_stride, count, mode;
};

CallShape consume_shape(FuzzedDataProvider& in) {
  // One value in 16 selects a rejected call. An exhausted provider returns the low end of a range,
  // so it lands here as well.
  if (in.ConsumeIntegralInRange(0, 15) == 0) {
    const auto& rejected = test::kRejectedCalls[in.ConsumeIntegralInRange<std::size_t>(
        0, std::size(test::kRejectedCalls) - 1)];
    // Copied by name because RejectedCall puts the stride before the channels and CallShape the
    // other way round.
    return {rejected.channels, rejected.pixel_stride, rejected.count, rejected.mode};
  }
  CallShape shape;
  // Drawn before the stride, whose range depends on it: 1 to 6 for one channel, 1 to 8 for three.
  shape.channels = in.ConsumeBool() ? 3 : 1;
  // Strides below the channel count make a run's pixels overlap one another.
  shape.pixel_stride = in.ConsumeIntegralInRange(1, shape.channels + 5);
  shape.count = in.ConsumeIntegralInRange(1, kMaxCount);
  shape.mode = consume_mode(in);
  return shape;
}

// A byte plane's stride: 0, negative and wider than a pixel included.
std::int32_t consume_plane_stride(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange(-4, 8);
}

// Each buffer gets an allocation of its own or joins an earlier buffer's, at an offset from it.
std::vector<test::Placement> consume_placements(FuzzedDataProvider& in, std::size_t count) {
  std::vector<test::Placement> placements;
  for (std::size_t r = 0; r < count; ++r) {
    // Drawing r itself means an allocation of its own, which is the only choice for the first
    // buffer. Offsets add up along a chain: if buffer 1 joins buffer 0 at 5 and buffer 2 joins
    // buffer 1 at -8, buffer 2 lies at -3 in buffer 0's allocation.
    const auto joined = in.ConsumeIntegralInRange<std::size_t>(0, r);
    if (joined == r) {
      placements.push_back({r, 0});
    } else {
      const test::Placement& other = placements[joined];
      placements.push_back(
          {other.buffer,
           other.offset + in.ConsumeIntegralInRange(-kMaxOverlapOffset, kMaxOverlapOffset)});
    }
  }
  return placements;
}

// The named overlaps of the aliasing tests and their generated families.
template <class Overlap, std::size_t N>
std::vector<Overlap> every_overlap(const Overlap (&named)[N], std::vector<Overlap> families) {
  families.insert(families.begin(), std::begin(named), std::end(named));
  return families;
}

template <class Overlap, class ConsumeCall>
auto consume_case(FuzzedDataProvider& in, const std::vector<Overlap>& overlaps,
                  ConsumeCall consume_call) {
  using Call = decltype(consume_call(in));
  const std::size_t n = overlaps.size();
  // The range is twice the list, so half of the values name an overlap and the rest ask for a free
  // call. With 10 overlaps, 0 to 9 pick one and 10 to 19 do not. An empty input gives the first
  // overlap with count 1 and mode 0.
  const auto pick = in.ConsumeIntegralInRange<std::size_t>(0, 2 * n - 1);
  if (pick < n) {
    const Overlap& overlap = overlaps[pick];
    const std::int32_t count = in.ConsumeIntegralInRange(1, kMaxCount);
    return Case<Call>{overlap.call(count, consume_mode(in)),
                      {overlap.placements.begin(), overlap.placements.end()}};
  }
  const Call call = consume_call(in);
  return Case<Call>{call, consume_placements(in, Call::region_count)};
}

template <class Call>
bool reports_accesses(const Call& call, const test::Implementation& path) {
  test::MemoryImage image(test::spans_of(call), test::Allocation{});
  image.fill(1, true);
  return run_watched(call, path, image) > 0;
}

}  // namespace

// Without this check, a path built without the callbacks would pass the access checks simply
// because nothing was seen.
void require_watched_paths() {
  for (const test::Implementation& path : test::path_implementations()) {
    // Both calls have real work to do, 16 pixels of 3 channels at stride 4 in mode 0, so a count
    // of zero can only mean that the accesses were not reported.
    if (!reports_accesses(test::BlendCall{4, 1, 3, 16, 0}, path) ||
        !reports_accesses(test::MergeCall{4, 1, 1, 3, 16, 0}, path)) {
      std::fprintf(stderr, "==lightblend== the %s does not report its memory accesses\n",
                   path.name.c_str());
      std::abort();
    }
  }
}

Case<test::BlendCall> consume_blend_case(FuzzedDataProvider& in) {
  // Static, so the list is built on the first input and not again for each execution.
  static const auto overlaps = every_overlap(test::kBlendOverlaps, test::blend_overlap_families());
  return consume_case(in, overlaps, [](FuzzedDataProvider& from) {
    const CallShape s = consume_shape(from);
    return test::BlendCall{s.pixel_stride, consume_plane_stride(from), s.channels, s.count, s.mode};
  });
}

Case<test::MergeCall> consume_merge_case(FuzzedDataProvider& in) {
  static const auto overlaps = every_overlap(test::kMergeOverlaps, test::merge_overlap_families());
  return consume_case(in, overlaps, [](FuzzedDataProvider& from) {
    const CallShape s = consume_shape(from);
    // Drawn in a statement of its own, ahead of the base alpha's stride; the two strides are
    // independent and may differ in sign.
    const std::int32_t top_alpha_stride = consume_plane_stride(from);
    return test::MergeCall{s.pixel_stride, top_alpha_stride, consume_plane_stride(from),
                           s.channels,     s.count,          s.mode};
  });
}

test::MemoryImage consume_image(FuzzedDataProvider& in, std::span<const test::Span> spans,
                                std::span<const test::Placement> placements) {
  const auto misalignment = in.ConsumeIntegralInRange<std::size_t>(0, kAlignment - 1);
  test::MemoryImage image(spans, placements, {test::Allocation::heap, misalignment});
  // Filled before the input's bytes are copied in, so that a short input still leaves the rest of
  // the memory determined by the seed.
  image.fill(in.ConsumeIntegral<std::uint64_t>(), in.ConsumeBool());
  const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
  std::size_t next = 0;
  for (std::size_t b = 0; b < image.buffer_count(); ++b) {
    const auto to = image.bytes(b);
    // Buffers take the bytes in turn. With 10 bytes left and buffers of 6 and 8, the first gets 6,
    // the second 4, and later ones none.
    const std::size_t n = std::min(to.size(), bytes.size() - next);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(next), n, to.begin());
    next += n;
  }
  return image;
}

void report_difference(const std::string& call, const test::MemoryImage& image,
                       std::size_t region_count, const char* path, const std::string& difference) {
  std::fprintf(stderr, "==lightblend== %s on the %s differs from the reference: %s\n", call.c_str(),
               path, difference.c_str());
  // Goes by argument, not by buffer, so arguments that share an allocation show the same buffer
  // number and their offsets reveal the overlap.
  for (std::size_t r = 0; r < region_count; ++r) {
    const test::Placement& p = image.placement(r);
    std::fprintf(stderr, "  buffer argument %zu: buffer %zu byte %td\n", r, p.buffer, p.offset);
  }
  std::abort();
}

}  // namespace lightblend::fuzz
