#include "blend_integers.h"

#include <utility>

#include "mixes.h"
#include "modes.h"

namespace lightblend {
namespace {

template <class Kernel>
constexpr bool integer_form_is_the_kernel() {
  for (int t = 0; t < 256; ++t) {
    for (int b = 0; b < 256; ++b) {
      const auto top = static_cast<std::uint8_t>(t);
      const auto base = static_cast<std::uint8_t>(b);
      if (Kernel::integer(top, base) != Kernel{}(top, base)) {
        return false;
      }
    }
  }
  return true;
}

template <class... Kernels>
constexpr bool integer_forms_are_the_kernels(ModeList<Kernels...>) {
  return (integer_form_is_the_kernel<Kernels>() && ...);
}
static_assert(integer_forms_are_the_kernels(Modes{}));

// The loop of blend.cpp, with the integer forms of the kernel and the mix; the channels unrolled.
// The run's fields are copied to locals: stores through byte pointers might otherwise be taken
// to change them.
template <class Kernel, int... c>
void blend_pixels(const BlendRun& run, std::integer_sequence<int, c...>) {
  std::uint8_t* base = run.base;
  const std::uint8_t* top = run.top;
  const std::uint8_t* mask = run.mask;
  const std::int32_t pixel_stride = run.pixel_stride;
  const std::int32_t mask_stride = run.mask_stride;
  for (std::int32_t i = run.count; i > 0; --i) {
    const std::uint8_t kernel_values[] = {Kernel::integer(top[c], base[c])...};
    ((base[c] = masked_mix_in_integers(*mask, kernel_values[c], base[c])), ...);
    base += pixel_stride;
    top += pixel_stride;
    mask += mask_stride;
  }
}

}  // namespace

void blend_in_integers(const BlendRun& run, std::int32_t channels, std::int32_t mode) {
  if (!call_does_work(mode, channels, run.count, run.pixel_stride)) {
    return;
  }
  visit_kernel_and_channels(mode, channels, [&](auto kernel, auto n) {
    blend_pixels<decltype(kernel)>(run, std::make_integer_sequence<int, decltype(n)::value>{});
  });
}

}  // namespace lightblend
