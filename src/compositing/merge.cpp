#include "merge.h"

#include "mixes.h"

namespace lightblend {
namespace {

// Both alpha bytes are read before anything of the pixel is written, and every input byte of a
// channel before its output byte: that is what lets `out` be `base` with the base alpha
// interleaved in it. A transparent top is a plain copy of the base, since its weights would
// divide by a coverage of 0 where the base is transparent too.
template <class Kernel, int N>
void merge_pixels(const MergeRun& run, Kernel kernel) {
  std::uint8_t* out = run.out;
  const std::uint8_t* top = run.top;
  const std::uint8_t* base = run.base;
  const std::uint8_t* top_alpha = run.top_alpha;
  const std::uint8_t* base_alpha = run.base_alpha;
  for (std::int32_t i = 0; i < run.count; ++i) {
    const std::uint8_t ba = *base_alpha;
    const std::uint8_t ta = *top_alpha;
    if (ta == 0) {
      for (int c = 0; c < N; ++c) {
        out[c] = base[c];
      }
      out[N] = *base_alpha;
    } else {
      double kernel_values[N];
      for (int c = 0; c < N; ++c) {
        kernel_values[c] = kernel(top[c], base[c]);
      }
      const AlphaWeights<double> weights =
          alpha_weights(static_cast<double>(ta), static_cast<double>(ba));
      for (int c = 0; c < N; ++c) {
        out[c] = alpha_mix(weights, kernel_values[c], top[c], base[c]);
      }
      out[N] = output_alpha(ta, ba);
    }
    out += N + 1;
    top += run.pixel_stride;
    base += run.pixel_stride;
    top_alpha += run.top_alpha_stride;
    base_alpha += run.base_alpha_stride;
  }
}

}  // namespace

void merge_reference(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  if (!call_does_work(mode, channels, run.count, run.pixel_stride)) {
    return;
  }
  visit_kernel_and_channels(mode, channels, [&](auto kernel, auto n) {
    merge_pixels<decltype(kernel), decltype(n)::value>(run, kernel);
  });
}

}  // namespace lightblend
