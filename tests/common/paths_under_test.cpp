#include "paths_under_test.h"

#include "compositing/blend.h"
#include "compositing/merge.h"
#include "compositing/paths.h"

namespace lightblend::test {
namespace {

template <Isa isa>
void LIGHTBLEND_CALL blend_on(std::uint8_t* base, const std::uint8_t* top, const std::uint8_t* mask,
                              std::int32_t pixel_stride, std::int32_t mask_stride,
                              std::int32_t channels, std::int32_t count, std::int32_t mode) {
  blend_with(isa, {base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

template <Isa isa>
void LIGHTBLEND_CALL merge_on(std::uint8_t* out, const std::uint8_t* top, const std::uint8_t* base,
                              const std::uint8_t* top_alpha, const std::uint8_t* base_alpha,
                              std::int32_t pixel_stride, std::int32_t top_alpha_stride,
                              std::int32_t base_alpha_stride, std::int32_t channels,
                              std::int32_t count, std::int32_t mode) {
  merge_with(isa,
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

std::vector<Path> supported_paths() {
  const Path all[] = {
      {"scalar path", blend_on<Isa::scalar>, merge_on<Isa::scalar>},
      {"SSE2 path", blend_on<Isa::sse2>, merge_on<Isa::sse2>},
      {"AVX2 path", blend_on<Isa::avx2>, merge_on<Isa::avx2>},
  };
  std::vector<Path> paths;
  for (const Isa isa : {Isa::scalar, Isa::sse2, Isa::avx2}) {
    if (is_supported(isa)) {
      paths.push_back(all[static_cast<int>(isa)]);
    }
  }
  return paths;
}

}  // namespace

const Path& reference_path() {
  static const Path reference = {"reference", blend_by_definition, merge_by_definition};
  return reference;
}

const std::vector<Path>& compositing_paths() {
  static const std::vector<Path> paths = supported_paths();
  return paths;
}

}  // namespace lightblend::test
