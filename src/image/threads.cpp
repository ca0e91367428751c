// The threading layer: pieces of work on as many threads as asked for, the calling one among
// them. Threads are a resource like memory: where the system will not start another, the pieces
// go on with those it has, down to the calling thread alone, rather than failing.
#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "parallel.h"

namespace lightblend::image {
namespace {

struct Turns {
  std::size_t count;
  Parallel::Task task;
  const void* context;
  std::vector<Status>& statuses;
  std::atomic<std::size_t> next{0};
};

// 32-bit Windows starts a thread with its stack aligned to 4 bytes only; the vector code below
// keeps values on the stack that need 16.
#if defined(__i386__) && defined(_WIN32)
__attribute__((force_align_arg_pointer))
#endif
void take_turns(Turns& turns) {
  for (std::size_t i = turns.next++; i < turns.count; i = turns.next++) {
    try {
      turns.statuses[i] = turns.task(turns.context, i);
    } catch (const std::bad_alloc&) {
      // A small allocation of the library's own (a message, a list) that the system refused.
      turns.statuses[i] = out_of_memory();
    }
    if (!turns.statuses[i].ok()) {
      turns.next = turns.count;
    }
  }
}

void run_on_threads(const Parallel& parallel, std::size_t count, Parallel::Task task,
                    const void* context, std::vector<Status>& statuses) {
  Turns turns{count, task, context, statuses};
  std::vector<std::thread> helpers;
  try {
    const std::size_t wanted = std::min(parallel.threads(), count);
    helpers.reserve(wanted);
    for (std::size_t i = 1; i < wanted; ++i) {
      helpers.emplace_back(take_turns, std::ref(turns));
    }
  } catch (const std::system_error&) {
    // No more threads to be had (a process limit, or no address space for a stack).
  } catch (const std::bad_alloc&) {
  }
  take_turns(turns);
  for (std::thread& helper : helpers) {
    helper.join();
  }
}

}  // namespace

Parallel parallel_for_threads(std::int32_t threads) {
  if (threads == 1) {
    return serial();
  }
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return Parallel(run_on_threads, threads <= 0 ? processors : static_cast<std::size_t>(threads));
}

}  // namespace lightblend::image
