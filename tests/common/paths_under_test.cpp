/*
 * Puts the pixel code behind the entry points' function signatures, so that a test can call any
 * implementation through the same two pointers. A plain function pointer cannot carry the path it
 * should run, so a template makes one blend and one merge wrapper for each index of paths();
 * another pair wraps the reference definitions. The wrappers of the paths this processor supports
 * are gathered into a list on first use, which then stays for the life of the program.
 */
#include "paths_under_test.h"

#include <string>

#include "compositing/blend.h"
#include "compositing/merge.h"
#include "compositing/paths.h"

namespace lightblend::test {
namespace {

// The product's path at `index` of paths(), behind the entry points' signatures.
template <std::size_t index>
void LIGHTBLEND_CALL blend_on_path(std::uint8_t* base, const std::uint8_t* top,
                                   const std::uint8_t* mask, std::int32_t pixel_stride,
                                   std::int32_t mask_stride, std::int32_t channels,
                                   std::int32_t count, std::int32_t mode) {
  blend_on(*paths()[index], {base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

template <std::size_t index>
void LIGHTBLEND_CALL merge_on_path(std::uint8_t* out, const std::uint8_t* top,
                                   const std::uint8_t* base, const std::uint8_t* top_alpha,
                                   const std::uint8_t* base_alpha, std::int32_t pixel_stride,
                                   std::int32_t top_alpha_stride, std::int32_t base_alpha_stride,
                                   std::int32_t channels, std::int32_t count, std::int32_t mode) {
  // The run is filled by position, and the input pointers share one type: swapping two of them
  // would still compile and merge the wrong planes.
  merge_on(*paths()[index],
           {out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
            base_alpha_stride, count},
           channels, mode);
}

void LIGHTBLEND_CALL blend_by_definition(std::uint8_t* base, const std::uint8_t* top,
                                         const std::uint8_t* mask, std::int32_t pixel_stride,
                                         std::int32_t mask_stride, std::int32_t channels,
                                         std::int32_t count, std::int32_t mode) {
  blend_reference({base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

void LIGHTBLEND_CALL merge_by_definition(std::uint8_t* out, const std::uint8_t* top,
                                         const std::uint8_t* base, const std::uint8_t* top_alpha,
                                         const std::uint8_t* base_alpha, std::int32_t pixel_stride,
                                         std::int32_t top_alpha_stride,
                                         std::int32_t base_alpha_stride, std::int32_t channels,
                                         std::int32_t count, std::int32_t mode) {
  merge_reference({out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
                   base_alpha_stride, count},
                  channels, mode);
}

#define LIGHTBLEND_COUNT_ISA(isa) +1
// Expands to 1 +1 +1 and so on, a term for each instruction set the list names and one more
// besides: three sets give 4. Each index below this count is dereferenced in paths(), so it must
// not exceed the entries there.
constexpr std::size_t kPathCount = 1 LIGHTBLEND_FOR_EACH_VECTOR_ISA(LIGHTBLEND_COUNT_ISA);
#undef LIGHTBLEND_COUNT_ISA

template <std::size_t... index>
std::vector<Path> supported_paths(std::index_sequence<index...>) {
  std::vector<Path> supported;
  // Support is known only at run time, so wrappers exist for all indices and the unsupported ones
  // are left out here. The fold below runs left to right, which keeps the order of paths().
  const auto add = [&](const lightblend::Path& path, Path wrapped) {
    if (path.supported()) {
      supported.push_back(wrapped);
    }
  };
  (add(*paths()[index], {paths()[index]->name, blend_on_path<index>, merge_on_path<index>}), ...);
  return supported;
}

}  // namespace

const Path& reference_path() {
  static const Path reference = {"reference", blend_by_definition, merge_by_definition};
  return reference;
}

const std::vector<Path>& compositing_paths() {
  // Built once, so references into the list stay valid between calls.
  static const std::vector<Path> supported =
      supported_paths(std::make_index_sequence<kPathCount>());
  return supported;
}

}  // namespace lightblend::test
