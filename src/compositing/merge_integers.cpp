#include "merge_integers.h"

#include <utility>

#include "fp_environment.h"
#include "merge.h"
#include "mixes.h"
#include "modes.h"

namespace lightblend {
namespace {

// The exact alpha mix num / den of a pixel's channels: the weights of alpha_mix_value() times
// 255 * 255, so all are integers. With a top alpha of 1 or more, den lies in 255..65025 and num,
// at most 255 * den, below 2^24.
//
// floor(num / den) is found without a division per channel: with the pixel's reciprocal
// r = floor((2^32 - 1) / den), which is at most 2^32 / den and above 2^32 / den - 1, the estimate
// floor(num * r / 2^32) lies above num / den - num / 2^32 - 1 > floor(num / den) - 2 and at most at
// num / den, so it is the quotient or one less, which the remainder tells.
struct ExactWeights {
  std::uint32_t kernel, top, base, den, reciprocal;

  ExactWeights(std::uint32_t ta, std::uint32_t ba)
      : kernel(ta * ba),
        top(ta * (255 - ba)),
        base((255 - ta) * ba),
        den(kernel + top + base),
        reciprocal(0xFFFFFFFFu / den) {}

  struct Division {
    std::uint32_t quotient, remainder;
  };
  LIGHTBLEND_ALWAYS_INLINE Division divide(std::uint32_t num) const {
    std::uint32_t quotient = static_cast<std::uint32_t>((std::uint64_t{num} * reciprocal) >> 32);
    std::uint32_t remainder = num - quotient * den;
    if (remainder >= den) {
      quotient += 1;
      remainder -= den;
    }
    return {quotient, remainder};
  }
};

// A channel whose exact mix is a half: the double sequence, under the default environment. Rare,
// so kept out of the loop, whose registers it would otherwise take.
[[gnu::noinline]] std::uint8_t halfway_alpha_mix(std::uint8_t ta, std::uint8_t ba,
                                                 std::uint8_t kernel_value, std::uint8_t top,
                                                 std::uint8_t base) {
  const DefaultFloatingPoint fp;
  return alpha_mix(alpha_weights(static_cast<double>(ta), static_cast<double>(ba)),
                   static_cast<double>(kernel_value), top, base);
}

// The byte alpha_mix() gives. The nearest integer to num / den is that byte wherever num / den is
// not a half: the double sequence's error is far below the distance, at least 1 / (2 * den), of
// such a value from every half (AlphaMixLanes in mixes.h gives the bounds). A half, where the
// remainder is exactly den / 2, is left to the double sequence itself, which rounds it as its
// own roundings fall; the tests hold this form to the reference for every (ta, ba) pair.
LIGHTBLEND_ALWAYS_INLINE std::uint8_t alpha_mix_in_integers(const ExactWeights& w, std::uint8_t ta,
                                                            std::uint8_t ba,
                                                            std::uint8_t kernel_value,
                                                            std::uint8_t top, std::uint8_t base) {
  const std::uint32_t num = w.kernel * kernel_value + w.top * top + w.base * base;
  const ExactWeights::Division division = w.divide(num);
  const std::uint32_t twice_remainder = 2 * division.remainder;
  if (twice_remainder == w.den) [[unlikely]] {
    return halfway_alpha_mix(ta, ba, kernel_value, top, base);
  }
  return static_cast<std::uint8_t>(division.quotient + (twice_remainder > w.den ? 1 : 0));
}

// The loop of merge.cpp, with the integer forms of the kernel and the mix; the channels unrolled.
// The run's fields are copied to locals: stores through byte pointers might otherwise be taken to
// change them.
template <class Kernel, int... c>
void merge_pixels(const MergeRun& run, std::integer_sequence<int, c...>) {
  constexpr int N = sizeof...(c);
  std::uint8_t* out = run.out;
  const std::uint8_t* top = run.top;
  const std::uint8_t* base = run.base;
  const std::uint8_t* top_alpha = run.top_alpha;
  const std::uint8_t* base_alpha = run.base_alpha;
  const std::int32_t pixel_stride = run.pixel_stride;
  const std::int32_t top_alpha_stride = run.top_alpha_stride;
  const std::int32_t base_alpha_stride = run.base_alpha_stride;
  for (std::int32_t i = run.count; i > 0; --i) {
    const std::uint8_t ba = *base_alpha;
    const std::uint8_t ta = *top_alpha;
    if (ta == 0) {
      ((out[c] = base[c]), ...);
      out[N] = *base_alpha;
    } else {
      const std::uint8_t kernel_values[] = {Kernel::integer(top[c], base[c])...};
      const ExactWeights weights(ta, ba);
      ((out[c] = alpha_mix_in_integers(weights, ta, ba, kernel_values[c], top[c], base[c])), ...);
      out[N] = output_alpha(ta, ba);
    }
    out += N + 1;
    top += pixel_stride;
    base += pixel_stride;
    top_alpha += top_alpha_stride;
    base_alpha += base_alpha_stride;
  }
}

}  // namespace

void merge_in_integers(const MergeRun& run, std::int32_t channels, std::int32_t mode) {
  visit_kernel_and_channels(mode, channels, [&](auto kernel, auto n) {
    using Kernel = decltype(kernel);
    // A kernel that divides faster in floating point (lanes_use_floats, Vivid Light) costs more
    // in integers than reading the environment does, even for one pixel (measured).
    if constexpr (HasIntegerForm<Kernel> && !Kernel::lanes_use_floats) {
      merge_pixels<Kernel>(run, std::make_integer_sequence<int, decltype(n)::value>{});
    } else {
      const DefaultFloatingPoint fp;
      merge_reference(run, channels, mode);
    }
  });
}

}  // namespace lightblend
