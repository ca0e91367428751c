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

// The threads the tools run at once, the first one among them, are never more than the
// processors: work that starts inside work that already has every processor (a file's encoding
// inside a batch that runs a file on each) runs on the threads it has. The memory forecast counts
// a stack for each of them.
inline std::atomic<std::size_t>& threads_running() {
  static std::atomic<std::size_t> running{1};
  return running;
}

// Up to `wanted` more threads, as many as the processors leave; give_back_threads returns them.
inline std::size_t take_threads(std::size_t wanted) {
  std::size_t running = threads_running().load();
  for (;;) {
    const std::size_t room = parallel_threads() > running ? parallel_threads() - running : 0;
    const std::size_t granted = std::min(wanted, room);
    if (granted == 0 || threads_running().compare_exchange_weak(running, running + granted)) {
      return granted;
    }
  }
}

inline void give_back_threads(std::size_t count) { threads_running() -= count; }

// Calls work(i) for every i below `count`, on as many threads as there are processors (this
// one among them), `most_threads` or as the system will start, and returns when all are done. A
// call that throws stops the others taking more; the first exception is rethrown once every thread
// is done.
template <class Work>
void for_each_in_parallel(std::size_t count, const Work& work,
                          std::size_t most_threads = SIZE_MAX) {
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
  const std::size_t wanted = std::min({parallel_threads(), count, most_threads});
  const std::size_t granted = wanted > 1 ? take_threads(wanted - 1) : 0;
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(granted);
    for (std::size_t i = 0; i < granted; ++i) {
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
  give_back_threads(granted);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// Starts work() on a thread of its own, or, where every processor has one already or the system
// will start no other thread, leaves it to run on the thread that asks the future for its
// result.
template <class Work>
auto start_beside(Work work) -> std::future<decltype(work())> {
  if (take_threads(1) == 1) {
    try {
      return std::async(std::launch::async, [work]() mutable {
        struct GiveBack {
          ~GiveBack() { give_back_threads(1); }
        } give_back;
        return work();
      });
    } catch (const std::system_error&) {
      give_back_threads(1);
    }
  }
  return std::async(std::launch::deferred, std::move(work));
}

}  // namespace lightblend::tools
