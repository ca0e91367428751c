// The library without its threading layer, as the WebAssembly build has it: every piece of
// work on the calling thread, whatever number of threads is asked for.
#include "parallel.h"

namespace lightblend::image {

Parallel parallel_for_threads(std::int32_t) { return serial(); }

}  // namespace lightblend::image
