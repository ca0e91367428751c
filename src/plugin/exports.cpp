// The five entry points a host binds, by name or by ordinal. They only forward their arguments:
// the catalogue and the pixel operations are plain functions over their arguments.
#define LIGHTBLEND_BUILDING
#include "lightblend.h"

#include "catalogue.h"
#include "compositing/blend.h"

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

// Not yet implemented: accepts its arguments and touches nothing.
LIGHTBLEND_API void LIGHTBLEND_CALL merge(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                                          const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                                          int32_t, int32_t) {}

}  // extern "C"
