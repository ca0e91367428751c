/* A plug-in with a catalogue but no pixel operations, as an unfinished or foreign module might
 * be: a host must refuse it and say what is missing rather than call through a null pointer. */
#define LIGHTBLEND_BUILDING
#include "lightblend.h"

LIGHTBLEND_API int32_t LIGHTBLEND_CALL get_blend_func_count(void) { return 0; }

LIGHTBLEND_API const char* LIGHTBLEND_CALL get_blend_func_key(int32_t mode) {
  (void)mode;
  return 0;
}

LIGHTBLEND_API const char* LIGHTBLEND_CALL get_blend_func_name(int32_t mode) {
  (void)mode;
  return "";
}
