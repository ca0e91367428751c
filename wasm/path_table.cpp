// What the module offers beside the entry points. The English name of each mode, from the one
// list of modes, so that the JavaScript wrapper keeps no list of its own. And the path table, for
// the tests and the benchmark: how many paths this module has, their names, and blend and merge
// on a path chosen by its index, with the arguments of the entry points. An index that names no
// mode or path does nothing (and has no name: 0).
#include <cstdint>

#include "compositing/mode_names.h"
#include "compositing/paths.h"

namespace {

const lightblend::Path* path_at(std::int32_t index) {
  const auto table = lightblend::paths();
  return index >= 0 && static_cast<std::size_t>(index) < table.size()
             ? table[static_cast<std::size_t>(index)]
             : nullptr;
}

}  // namespace

extern "C" {

const char* lightblend_mode_english_name(std::int32_t mode) {
  const lightblend::ModeName* names = lightblend::mode_name(mode);
  return names != nullptr ? names->name : nullptr;
}

std::int32_t lightblend_path_count() {
  return static_cast<std::int32_t>(lightblend::paths().size());
}

const char* lightblend_path_name(std::int32_t index) {
  const lightblend::Path* path = path_at(index);
  return path != nullptr ? path->name : nullptr;
}

void lightblend_blend_on_path(std::int32_t index, std::uint8_t* base, const std::uint8_t* top,
                              const std::uint8_t* mask, std::int32_t pixel_stride,
                              std::int32_t mask_stride, std::int32_t channels, std::int32_t count,
                              std::int32_t mode) {
  if (const lightblend::Path* path = path_at(index)) {
    lightblend::blend_on(*path, {base, top, mask, pixel_stride, mask_stride, count}, channels,
                         mode);
  }
}

void lightblend_merge_on_path(std::int32_t index, std::uint8_t* out, const std::uint8_t* top,
                              const std::uint8_t* base, const std::uint8_t* top_alpha,
                              const std::uint8_t* base_alpha, std::int32_t pixel_stride,
                              std::int32_t top_alpha_stride, std::int32_t base_alpha_stride,
                              std::int32_t channels, std::int32_t count, std::int32_t mode) {
  if (const lightblend::Path* path = path_at(index)) {
    lightblend::merge_on(*path,
                         {out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
                          base_alpha_stride, count},
                         channels, mode);
  }
}

}  // extern "C"
