#include "blend_integers.h"

#include <utility>

#include "blend.h"
#include "fp_environment.h"
#include "mixes.h"
#include "modes.h"

namespace lightblend {
namespace {

// Each kernel's integer form gives its byte for every (t, b), checked here at compile time: in
// chunks of 16 tops, each an assertion of its own, since compilers bound the work of one.
template <class Kernel>
constexpr bool integer_form_is_the_kernel(int first_top, int end_top) {
  for (int t = first_top; t < end_top; ++t) {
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

template <class Kernel, int first_top>
struct IntegerFormChecked {
  static_assert(integer_form_is_the_kernel<Kernel>(first_top, first_top + 16));
  static constexpr bool value = true;
};

template <class Kernel, int... chunk>
constexpr bool every_top_checked(std::integer_sequence<int, chunk...>) {
  return (IntegerFormChecked<Kernel, 16 * chunk>::value && ...);
}

template <class Kernel>
constexpr bool integer_form_checked() {
  if constexpr (HasIntegerForm<Kernel>) {
    return every_top_checked<Kernel>(std::make_integer_sequence<int, 16>{});
  } else {
    return true;
  }
}

template <class... Kernels>
constexpr bool integer_forms_are_the_kernels(ModeList<Kernels...>) {
  return (integer_form_checked<Kernels>() && ...);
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
  visit_kernel_and_channels(mode, channels, [&](auto kernel, auto n) {
    using Kernel = decltype(kernel);
    if constexpr (HasIntegerForm<Kernel>) {
      blend_pixels<Kernel>(run, std::make_integer_sequence<int, decltype(n)::value>{});
    } else {
      const DefaultFloatingPoint fp;
      blend_reference(run, channels, mode);
    }
  });
}

}  // namespace lightblend
