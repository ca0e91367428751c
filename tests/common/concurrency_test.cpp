// Calls on disjoint bytes run at the same time on real threads and give the sequential result,
// also where their runs interleave in the same pixels or meet inside one vector's width. A call
// that stores to a byte it was not given, even with the value it read there, loses the other
// thread's result now and then; under ThreadSanitizer it is reported every time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "api.h"
#include "call_shapes.h"
#include "memory_image.h"

namespace lightblend::test {
namespace {

constexpr int kRounds = 2000;

// A byte of the shared image, as a buffer and an offset, so that it can be found in a copy.
struct ImageByte {
  std::size_t buffer, offset;
};

// One thread's share: a call, and the bytes it writes, which no other job touches.
struct Job {
  std::function<void(const Implementation&, const MemoryImage&)> call;
  std::vector<ImageByte> owned;
};

// A call on regions at fixed offsets of the image's buffers.
template <class Call>
Job job(const Call& call, const std::array<Placement, Call::region_count>& placements) {
  Job j;
  j.call = [call, placements](const Implementation& path, const MemoryImage& image) {
    typename Call::Pointers p;
    for (std::size_t r = 0; r < Call::region_count; ++r) {
      p[r] = image.bytes(placements[r].buffer).data() + placements[r].offset;
    }
    call(path, p);
  };
  const auto regions = call.regions();
  for (std::size_t r = 0; r < Call::region_count; ++r) {
    if (regions[r].written) {
      regions[r].for_each_byte(call.count, call.channels, [&](std::ptrdiff_t offset) {
        j.owned.push_back(
            {placements[r].buffer, static_cast<std::size_t>(placements[r].offset + offset)});
      });
    }
  }
  return j;
}

std::uint8_t& at(const MemoryImage& image, const ImageByte& byte) {
  return image.bytes(byte.buffer)[byte.offset];
}

// Each job's thread, round after round: puts back the initial bytes it owns, calls, and compares
// the bytes it owns with the sequential result. It touches no other byte, so any difference is
// another thread's doing. Every thread goes on until all have done kRounds, so that each does
// at least that many while all the others run. Returns the rounds that went wrong, per job.
std::vector<int> run_concurrently(const std::vector<Job>& jobs, const Implementation& path,
                                  const MemoryImage& image, const MemoryImage& initial,
                                  const MemoryImage& expected) {
  std::vector<int> failures(jobs.size(), 0);
  std::atomic<std::size_t> started{0}, finished{0};
  std::vector<std::thread> threads;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    threads.emplace_back([&, j] {
      started.fetch_add(1);
      while (started.load() < jobs.size()) {
      }
      int rounds = 0;
      do {
        for (const ImageByte& b : jobs[j].owned) {
          at(image, b) = at(initial, b);
        }
        jobs[j].call(path, image);
        for (const ImageByte& b : jobs[j].owned) {
          if (at(image, b) != at(expected, b)) {
            ++failures[j];
            break;
          }
        }
        if (++rounds == kRounds) {
          finished.fetch_add(1);
        }
      } while (finished.load() < jobs.size());
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  return failures;
}

// Buffers of `sizes` bytes shared by the jobs.
MemoryImage shared_buffers(std::initializer_list<std::size_t> sizes) {
  std::vector<Span> spans;
  for (const std::size_t size : sizes) {
    spans.push_back({0, size});
  }
  MemoryImage image(spans, Allocation{});
  image.fill(sizes.size(), true);
  return image;
}

void expect_sequential_result(const std::vector<Job>& jobs, const MemoryImage& initial) {
  MemoryImage expected(initial);
  for (const Job& j : jobs) {
    j.call(model_implementation(), expected);
  }
  for (const Implementation& path : implementations_under_test()) {
    MemoryImage image(initial);
    const std::vector<int> failures = run_concurrently(jobs, path, image, initial, expected);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      EXPECT_EQ(failures[j], 0) << "job " << j << " on the " << path.name;
    }
    EXPECT_EQ(difference(image, expected), "") << path.name;
  }
}

constexpr std::int32_t kCount = 45;  // several vectors' widths and a tail

// Buffers: 0 base pixels, 1 top pixels, 2 a mask or alpha plane, 3 another plane, 4 an output.
TEST(Concurrency, ColourChannelsAndTheFourthByteOfTheSamePixels) {
  const MemoryImage initial = shared_buffers({4 * kCount, 4 * kCount, kCount});
  expect_sequential_result({job(BlendCall{4, 1, 3, kCount, kVivid}, {{{0, 0}, {1, 0}, {2, 0}}}),
                            job(BlendCall{4, 1, 1, kCount, kLinear}, {{{0, 3}, {1, 3}, {2, 0}}})},
                           initial);
}

TEST(Concurrency, MergeReadsColourPixelsWhoseFourthByteIsBlended) {
  const MemoryImage initial = shared_buffers({4 * kCount, 4 * kCount, kCount, kCount, 4 * kCount});
  expect_sequential_result(
      {job(MergeCall{4, 1, 1, 3, kCount, kPin}, {{{4, 0}, {1, 0}, {0, 0}, {2, 0}, {3, 0}}}),
       job(BlendCall{4, 1, 1, kCount, kVivid}, {{{0, 3}, {1, 3}, {3, 0}}})},
      initial);
}

// Two runs of one image that meet at a byte in the middle of any vector's width.
TEST(Concurrency, AdjacentRunsOfPackedPixels) {
  for (const std::int32_t channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const std::size_t half = static_cast<std::size_t>(channels * kCount);
    const MemoryImage initial = shared_buffers({2 * half, 2 * half, 2 * kCount});
    const std::ptrdiff_t second = static_cast<std::ptrdiff_t>(half);
    expect_sequential_result(
        {job(BlendCall{channels, 1, channels, kCount, kLinear}, {{{0, 0}, {1, 0}, {2, 0}}}),
         job(BlendCall{channels, 1, channels, kCount, kPin},
             {{{0, second}, {1, second}, {2, kCount}}})},
        initial);
  }
}

// Merges into adjacent parts of one output run, both reading the same inputs.
TEST(Concurrency, MergesIntoAdjacentOutputsFromSharedInputs) {
  for (const std::int32_t channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const auto out_half = static_cast<std::ptrdiff_t>((channels + 1) * kCount);
    const MemoryImage initial = shared_buffers(
        {4 * kCount, 4 * kCount, kCount, kCount, static_cast<std::size_t>(2 * out_half)});
    expect_sequential_result({job(MergeCall{4, 1, 1, channels, kCount, kVivid},
                                  {{{4, 0}, {1, 0}, {0, 0}, {2, 0}, {3, 0}}}),
                              job(MergeCall{4, 1, 1, channels, kCount, kLinear},
                                  {{{4, out_half}, {1, 0}, {0, 0}, {2, 0}, {3, 0}}})},
                             initial);
  }
}

// In place with the base alpha interleaved: each merge reads and writes only its own pixels.
TEST(Concurrency, InPlaceMergesOfAdjacentRuns) {
  for (const std::int32_t channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const std::int32_t stride = channels + 1;
    const std::ptrdiff_t second = stride * kCount;
    const MemoryImage initial =
        shared_buffers({static_cast<std::size_t>(2 * second), 4 * kCount, kCount});
    expect_sequential_result(
        {job(MergeCall{stride, 1, stride, channels, kCount, kPin},
             {{{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, channels}}}),
         job(MergeCall{stride, 1, stride, channels, kCount, kVivid},
             {{{0, second}, {1, 0}, {0, second}, {2, 0}, {0, second + channels}}})},
        initial);
  }
}

}  // namespace
}  // namespace lightblend::test
