// The fuzz target, built once per operation: LIGHTBLEND_FUZZ_CASE names the function that
// decodes a blend or a merge case.
#include "fuzz_call.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lightblend::fuzz::require_watched_paths();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  lightblend::fuzz::check_every_path(lightblend::fuzz::LIGHTBLEND_FUZZ_CASE(in), in);
  return 0;
}
