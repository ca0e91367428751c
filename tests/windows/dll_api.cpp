#include <cstdio>
#include <cstdlib>

#include "api.h"
#include "plugin_module.h"

namespace lightblend::test {
namespace {

template <class Fn>
Fn entry_point(const char* name) {
  FARPROC address = GetProcAddress(plugin_module(), name);
  if (address == nullptr) {
    std::fprintf(stderr, "lightblend.dll does not export %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

}  // namespace

HMODULE plugin_module() {
  static const HMODULE module = [] {
    HMODULE loaded = LoadLibraryA("lightblend.dll");
    if (loaded == nullptr) {
      std::fprintf(stderr, "cannot load lightblend.dll: error %lu\n", GetLastError());
      std::abort();
    }
    return loaded;
  }();
  return module;
}

const Api& api() {
  static const Api loaded = {
      entry_point<lightblend_get_blend_func_count_fn>("get_blend_func_count"),
      entry_point<lightblend_get_blend_func_key_fn>("get_blend_func_key"),
      entry_point<lightblend_get_blend_func_name_fn>("get_blend_func_name"),
      entry_point<lightblend_blend_fn>("blend"),
      entry_point<lightblend_merge_fn>("merge"),
  };
  return loaded;
}

}  // namespace lightblend::test
