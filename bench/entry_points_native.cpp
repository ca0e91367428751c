/*
 * Gets blend and merge for a native run: ours straight from the linked library, the baseline's
 * looked up by name in a shared library opened at run time.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry_points.h"

namespace lightblend::bench {

EntryPoints load_entry_points() {
  return {"native build, entry points linked in", ::blend, ::merge};
}

// RTLD_LOCAL keeps the baseline's symbols to its own handle: ours stay the linked-in ones.
EntryPoints load_baseline(const char* file) {
  // RTLD_NOW binds the library's symbols here, so an unresolved one fails at load and not inside a
  // timed call. The handle stays open because the returned pointers lead into it.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "lightblend-bench: cannot load %s: %s\n", file, dlerror());
    std::exit(2);
  }
  const auto find = [&](const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
      std::fprintf(stderr, "lightblend-bench: %s does not export %s\n", file, name);
      std::exit(2);
    }
    return address;
  };
  static const std::string description = std::string("native ") + file + " through dlopen";
  return {description.c_str(), reinterpret_cast<lightblend_blend_fn>(find("blend")),
          reinterpret_cast<lightblend_merge_fn>(find("merge"))};
}

}  // namespace lightblend::bench
