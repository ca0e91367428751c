#include "blend.h"

#include "mixes.h"

namespace lightblend {
namespace {

// All kernel values of a pixel are taken before any of its channels is written, so a top run
// that is the base run itself sees each pixel as it was. The mask byte is read again for every
// channel: when a host places the mask inside the base run, the order of these reads is what
// defines the result.
template <class Kernel, int N>
void blend_pixels(const BlendRun& run, Kernel kernel) {
  std::uint8_t* base = run.base;
  const std::uint8_t* top = run.top;
  const std::uint8_t* mask = run.mask;
  for (std::int32_t i = 0; i < run.count; ++i) {
    double kernel_values[N];
    for (int c = 0; c < N; ++c) {
      kernel_values[c] = kernel(top[c], base[c]);
    }
    for (int c = 0; c < N; ++c) {
      base[c] = masked_mix(*mask, kernel_values[c], base[c]);
    }
    base += run.pixel_stride;
    top += run.pixel_stride;
    mask += run.mask_stride;
  }
}

}  // namespace

void blend_reference(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  if (!call_does_work(mode, channels, run.count, run.pixel_stride)) {
    return;
  }
  visit_kernel_and_channels(mode, channels, [&](auto kernel, auto n) {
    blend_pixels<decltype(kernel), decltype(n)::value>(run, kernel);
  });
}

}  // namespace lightblend
