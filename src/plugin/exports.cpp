// The five entry points a host binds, by name or by ordinal. They only forward their arguments:
// the catalogue and the pixel operations are plain functions over their arguments.
#define LIGHTBLEND_BUILDING
#include "lightblend.h"

#include "catalogue.h"
#include "compositing/paths.h"

extern "C" {

LIGHTBLEND_API int32_t LIGHTBLEND_CALL get_blend_func_count(void) {
  return lightblend::catalogue_count();
}

LIGHTBLEND_API const char* LIGHTBLEND_CALL get_blend_func_key(int32_t mode) {
  return lightblend::catalogue_key(mode);
}

LIGHTBLEND_API const char* LIGHTBLEND_CALL get_blend_func_name(int32_t mode) {
  return lightblend::catalogue_name(mode);
}

LIGHTBLEND_API void LIGHTBLEND_CALL blend(uint8_t* base, const uint8_t* top, const uint8_t* mask,
                                          int32_t pixel_stride, int32_t mask_stride,
                                          int32_t channels, int32_t count, int32_t mode) {
  lightblend::blend_run({base, top, mask, pixel_stride, mask_stride, count}, channels, mode);
}

LIGHTBLEND_API void LIGHTBLEND_CALL merge(uint8_t* out, const uint8_t* top, const uint8_t* base,
                                          const uint8_t* top_alpha, const uint8_t* base_alpha,
                                          int32_t pixel_stride, int32_t top_alpha_stride,
                                          int32_t base_alpha_stride, int32_t channels,
                                          int32_t count, int32_t mode) {
  lightblend::merge_run({out, top, base, top_alpha, base_alpha, pixel_stride, top_alpha_stride,
                         base_alpha_stride, count},
                        channels, mode);
}

}  // extern "C"
