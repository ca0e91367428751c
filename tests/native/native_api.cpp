/*
 * Fills the Api table with the functions linked into the test program itself.
 */
#include "api.h"

namespace lightblend::test {

const Api& api() {
  static const Api linked = {get_blend_func_count, get_blend_func_key, get_blend_func_name, blend,
                             merge};
  return linked;
}

}  // namespace lightblend::test
