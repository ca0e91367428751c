// The plug-in's own entry points, for the builds of the library that link it: a binding that
// loads one module has its table here rather than binding the five functions itself.
#include "lightblend_image.h"

extern "C" const lightblend_plugin* lightblend_linked_plugin(void) {
  static const lightblend_plugin kLinked = {get_blend_func_count, get_blend_func_key,
                                            get_blend_func_name, blend, merge};
  return &kLinked;
}
