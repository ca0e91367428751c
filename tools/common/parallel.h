// Work spread over the machine's processors: the tools' one form of concurrency. Threads are a
// resource like memory: where the system will not start another, the work goes on with those it
// has, down to the calling thread alone, rather than ending the program.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lightblend::tools {

// The most threads for_each_in_parallel runs, the calling one among them.
inline std::size_t parallel_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The most threads the tools run at once besides the calling one, whose stacks the memory
// forecast counts: the parallel ones, or while decoding one for each input (three at most) and
// one for the check of its zlib stream.
inline std::size_t most_extra_threads() { return std::max<std::size_t>(parallel_threads() - 1, 6); }

// Calls work(i) for every i below `count`, on as many threads as there are processors (this
// one among them) or as the system will start, and returns when all are done. A call that
// throws stops the others taking more; the first exception is rethrown once every thread is
// done.
template <class Work>
void for_each_in_parallel(std::size_t count, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto take_turns = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) {
        work(i);
      }
    } catch (...) {
      next = count;
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) {
        failure = std::current_exception();
      }
    }
  };
  const std::size_t threads = std::min(parallel_threads(), count);
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads);
    for (std::size_t i = 1; i < threads; ++i) {
      helpers.emplace_back(take_turns);
    }
  } catch (const std::system_error&) {
    // No more threads to be had (a process limit, or no address space for a stack).
  } catch (const std::bad_alloc&) {
  }
  take_turns();
  for (std::thread& helper : helpers) {
    helper.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// Starts work() on a thread of its own, or, where the system will start no other thread, leaves
// it to run on the thread that asks the future for its result.
template <class Work>
auto start_beside(Work work) -> std::future<decltype(work())> {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

}  // namespace lightblend::tools
