/*
 * Puts several ways of computing a blend or merge behind the same two function signatures, so that
 * a test can run one call on each and compare the bytes. The model is written out here pixel by
 * pixel, with its own mixing formulas but the kernels of visit_kernel. The reference and path
 * functions only repack their arguments and forward them to the compositing code. Paths are picked
 * by their index in paths(), and those that report no support are left out of
 * path_implementations().
 */
#include "implementations.h"

#include <cstdint>

#include "compositing/blend.h"
#include "compositing/merge.h"
#include "compositing/modes.h"
#include "compositing/paths.h"

namespace lightblend::test {
namespace {

// The visitor returns nothing, so the result comes out through the captured variable. It stays a
// double because the merge mixes the unrounded value; the blend truncates it first.
double kernel_value(std::int32_t mode, std::uint8_t top, std::uint8_t base) {
  double value = 0;
  visit_kernel(mode, [&](auto kernel) { value = kernel(top, base); });
  return value;
}

// Both model functions ask this before they form or read any pointer. Mask and alpha strides are
// not tested, as zero and negative ones are valid.
bool does_work(std::int32_t mode, std::int32_t channels, std::int32_t count,
               std::int32_t pixel_stride) {
  return is_mode(mode) && (channels == 1 || channels == 3) && count > 0 && pixel_stride > 0;
}

// The masked mix in its integer closed form, which gives the byte of the double evaluation for
// every input (the kernel tests check all of them).
std::uint8_t mix_in_integers(int mask, int kernel_value, int base) {
  // Adding 127 before the division rounds to the nearest byte; 255 is odd, so there are no ties.
  // Mask 128, kernel 254 and base 0 give 32512 + 127 = 32639, and 32639 / 255 = 127, where the
  // exact mix is 127.498.
  return static_cast<std::uint8_t>((mask * kernel_value + (255 - mask) * base + 127) / 255);
}

void LIGHTBLEND_CALL model_blend(std::uint8_t* base, const std::uint8_t* top,
                                 const std::uint8_t* mask, std::int32_t pixel_stride,
                                 std::int32_t mask_stride, std::int32_t channels,
                                 std::int32_t count, std::int32_t mode) {
  if (!does_work(mode, channels, count, pixel_stride)) {
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* b = base + std::ptrdiff_t{i} * pixel_stride;
    const std::uint8_t* t = top + std::ptrdiff_t{i} * pixel_stride;
    const std::uint8_t* m = mask + std::ptrdiff_t{i} * mask_stride;
    // All kernel values of a pixel are taken before its first store, because top may overlap base
    // and a store to b[0] could then change t[1].
    int kernel_values[3];
    for (int c = 0; c < channels; ++c) {
      kernel_values[c] = static_cast<int>(kernel_value(mode, t[c], b[c]));
    }
    for (int c = 0; c < channels; ++c) {
      const int mask_byte = *m;  // read again for each channel, after the channel before it
      b[c] = mix_in_integers(mask_byte, kernel_values[c], b[c]);
    }
  }
}

// The alpha mix as one expression, grouped as defined.
std::uint8_t alpha_mix_in_one_line(double k, int t, int b, int ta, int ba) {
  const double u = ta / 255.0, v = ba / 255.0;
  // The three weights add up to the divisor, so this is a weighted mean. The divisor is not 0
  // because the caller handles ta == 0 itself. With ta = 255 and ba = 0 only the top's weight is
  // left and the result is t. Regrouping the terms can change the last bits of x, and so the byte
  // when x lies near a half.
  const double x = ((u * v) * k + (u * (1 - v)) * t + ((1 - u) * v) * b) / (1 - (1 - u) * (1 - v));
  return static_cast<std::uint8_t>(static_cast<int>(x + 0.5));
}

void LIGHTBLEND_CALL model_merge(std::uint8_t* out, const std::uint8_t* top,
                                 const std::uint8_t* base, const std::uint8_t* top_alpha,
                                 const std::uint8_t* base_alpha, std::int32_t pixel_stride,
                                 std::int32_t top_alpha_stride, std::int32_t base_alpha_stride,
                                 std::int32_t channels, std::int32_t count, std::int32_t mode) {
  if (!does_work(mode, channels, count, pixel_stride)) {
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* o = out + std::ptrdiff_t{i} * (channels + 1);
    const std::uint8_t* t = top + std::ptrdiff_t{i} * pixel_stride;
    const std::uint8_t* b = base + std::ptrdiff_t{i} * pixel_stride;
    const int ba = base_alpha[std::ptrdiff_t{i} * base_alpha_stride];
    const int ta = top_alpha[std::ptrdiff_t{i} * top_alpha_stride];
    // Without this branch two zero alphas would divide 0 by 0. The channels are stored before the
    // alpha is read again, so an output that overlaps the alpha plane affects the alpha copied.
    if (ta == 0) {
      for (int c = 0; c < channels; ++c) {
        o[c] = b[c];
      }
      o[channels] = base_alpha[std::ptrdiff_t{i} * base_alpha_stride];  // read again, now
      continue;
    }
    // Kernel values are fixed before the first store, but the mix below reads t[c] and b[c]
    // afresh. If out is base + 1, storing o[0] changes b[1]: channel 1 then mixes the new byte
    // with the kernel value of the old one.
    double kernel_values[3];
    for (int c = 0; c < channels; ++c) {
      kernel_values[c] = kernel_value(mode, t[c], b[c]);
    }
    for (int c = 0; c < channels; ++c) {
      o[c] = alpha_mix_in_one_line(kernel_values[c], t[c], b[c], ta, ba);
    }
    // The product is divided rounding up, so the combined alpha rounds down: 128 and 128 give 256
    // - 16638 / 255 = 256 - 65 = 191, where the exact value is 191.75. If either alpha is 255 the
    // result is 255.
    o[channels] = static_cast<std::uint8_t>(ta + ba - (ta * ba + 254) / 255);
  }
}

void LIGHTBLEND_CALL reference_blend(std::uint8_t* base, const std::uint8_t* top,
                                     const std::uint8_t* mask, std::int32_t pixel_stride,
                                     std::int32_t mask_stride, std::int32_t channels,
                                     std::int32_t count, std::int32_t mode) {
  // The braces fill the fields by position; the two strides have the same type, so swapping them
  // would still compile.
  blend_reference({base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

void LIGHTBLEND_CALL reference_merge(std::uint8_t* out, const std::uint8_t* top,
                                     const std::uint8_t* base, const std::uint8_t* top_alpha,
                                     const std::uint8_t* base_alpha, std::int32_t pixel_stride,
                                     std::int32_t top_alpha_stride, std::int32_t base_alpha_stride,
                                     std::int32_t channels, std::int32_t count, std::int32_t mode) {
  merge_reference({out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
                   base_alpha_stride, count},
                  channels, mode);
}

// The product's path at `index` of paths(), behind the entry points' signatures.
template <std::size_t index>
void LIGHTBLEND_CALL blend_on_path(std::uint8_t* base, const std::uint8_t* top,
                                   const std::uint8_t* mask, std::int32_t pixel_stride,
                                   std::int32_t mask_stride, std::int32_t channels,
                                   std::int32_t count, std::int32_t mode) {
  // The index is a template argument because a plain function pointer cannot carry a captured
  // path; each index makes a function of its own.
  blend_on(*paths()[index], {base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

template <std::size_t index>
void LIGHTBLEND_CALL merge_on_path(std::uint8_t* out, const std::uint8_t* top,
                                   const std::uint8_t* base, const std::uint8_t* top_alpha,
                                   const std::uint8_t* base_alpha, std::int32_t pixel_stride,
                                   std::int32_t top_alpha_stride, std::int32_t base_alpha_stride,
                                   std::int32_t channels, std::int32_t count, std::int32_t mode) {
  merge_on(*paths()[index],
           {out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
            base_alpha_stride, count},
           channels, mode);
}

#define LIGHTBLEND_COUNT_ISA(isa) +1
// Each instruction set in the list adds +1, and the leading 1 counts the path that vector_paths()
// skips. The sum must match the length of paths(), which is indexed with every number below it.
constexpr std::size_t kPathCount = 1 LIGHTBLEND_FOR_EACH_VECTOR_ISA(LIGHTBLEND_COUNT_ISA);
#undef LIGHTBLEND_COUNT_ISA

// The comma fold runs from left to right, so the supported paths keep the order of paths().
template <std::size_t... index>
std::vector<Implementation> supported_paths(std::index_sequence<index...>) {
  std::vector<Implementation> supported;
  const auto add = [&](const Path& path, lightblend_blend_fn blend, lightblend_merge_fn merge) {
    if (path.supported()) {
      supported.push_back({std::string(path.name) + " path", blend, merge});
    }
  };
  (add(*paths()[index], blend_on_path<index>, merge_on_path<index>), ...);
  return supported;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const Implementation& model_implementation() {
  static const Implementation model = {"model", model_blend, model_merge};
  return model;
}

const Implementation& reference_implementation() {
  static const Implementation reference = {"reference", reference_blend, reference_merge};
  return reference;
}

// Leaves out the first path but does not ask supported(), so a caller must do that before running
// one.
std::vector<const Path*> vector_paths() {
  const auto all = paths();
  return {all.begin() + 1, all.end()};
}

const std::vector<Implementation>& path_implementations() {
  static const std::vector<Implementation> supported =
      supported_paths(std::make_index_sequence<kPathCount>());
  return supported;
}

}  // namespace lightblend::test
