// Work spread over threads, as the library's core asks for it: independent pieces, each index
// run once, in any order and on any thread. The core starts no thread itself; it hands the
// pieces to a Parallel, which the threading layer (threads.cpp) makes for builds with threads
// and serial.cpp for builds without. The result of every piece is the same wherever it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lightblend_image.h"
#include "status.h"

namespace lightblend::image {

class Parallel {
 public:
  using Task = Status (*)(const void* context, std::size_t index);
  // Runs task(context, i) for every i below `count`; statuses[i] holds what it returned. Once a
  // piece fails, pieces not yet begun may be left undone.
  using Runner = void (*)(const Parallel& parallel, std::size_t count, Task task,
                          const void* context, std::vector<Status>& statuses);

  Parallel(Runner runner, std::size_t threads) : runner_(runner), threads_(threads) {}
  // The pieces on the host's executor, which runs them on at most `threads` threads.
  Parallel(lightblend_executor_fn executor, void* host, std::size_t threads);

  // The most threads pieces run on at once, the calling one among them.
  std::size_t threads() const { return threads_; }

  // work(i) for every i below `count`, each returning a Status; the failure of the lowest index
  // that failed, whatever ran first.
  template <class Work>
  Status for_each(std::size_t count, const Work& work) const {
    if (count == 0) {
      return {};
    }
    std::vector<Status> statuses(count);
    runner_(
        *this, count,
        [](const void* context, std::size_t index) {
          return (*static_cast<const Work*>(context))(index);
        },
        &work, statuses);
    for (Status& status : statuses) {
      if (!status.ok()) {
        return std::move(status);
      }
    }
    return {};
  }

 private:
  static void run_on_executor(const Parallel& parallel, std::size_t count, Task task,
                              const void* context, std::vector<Status>& statuses);

  Runner runner_;
  std::size_t threads_;
  lightblend_executor_fn executor_ = nullptr;
  void* host_ = nullptr;
};

// The Parallel for lightblend_options.threads: 0 one thread per processor, 1 the calling thread
// alone, N at most N. Defined by the threading layer, or by serial.cpp where there is none.
Parallel parallel_for_threads(std::int32_t threads);

// Every piece on the calling thread, in order.
inline void run_in_order(const Parallel&, std::size_t count, Parallel::Task task,
                         const void* context, std::vector<Status>& statuses) {
  for (std::size_t i = 0; i < count; ++i) {
    statuses[i] = task(context, i);
    if (!statuses[i].ok()) {
      return;
    }
  }
}

inline Parallel serial() { return Parallel(run_in_order, 1); }

}  // namespace lightblend::image
