// Pieces of work on an executor the host gives: its threads, its accounting.
#include <new>

#include "parallel.h"

namespace lightblend::image {
namespace {

struct Pieces {
  Parallel::Task task;
  const void* context;
  std::vector<Status>& statuses;
};

void run_piece(void* pieces, std::size_t index) {
  Pieces& all = *static_cast<Pieces*>(pieces);
#if defined(__cpp_exceptions)
  try {
    all.statuses[index] = all.task(all.context, index);
  } catch (...) {
    // Only allocation throws in the library: a small allocation the system refused.
    all.statuses[index] = out_of_memory();
  }
#else
  all.statuses[index] = all.task(all.context, index);
#endif
}

}  // namespace

Parallel::Parallel(lightblend_executor_fn executor, void* host, std::size_t threads)
    : runner_(run_on_executor), threads_(threads), executor_(executor), host_(host) {}

void Parallel::run_on_executor(const Parallel& parallel, std::size_t count, Task task,
                               const void* context, std::vector<Status>& statuses) {
  Pieces pieces{task, context, statuses};
  parallel.executor_(parallel.host_, count, run_piece, &pieces);
}

}  // namespace lightblend::image
