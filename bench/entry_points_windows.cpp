#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry_points.h"

namespace lightblend::bench {
namespace {

EntryPoints load(const char* file, const char* description) {
  HMODULE dll = LoadLibraryA(file);
  if (dll == nullptr) {
    std::fprintf(stderr, "lightblend-bench: cannot load %s (error %lu)\n", file, GetLastError());
    std::exit(2);
  }
  const auto find = [&](const char* name) {
    FARPROC address = GetProcAddress(dll, name);
    if (address == nullptr) {
      std::fprintf(stderr, "lightblend-bench: %s does not export %s\n", file, name);
      std::exit(2);
    }
    return reinterpret_cast<void*>(address);
  };
  return {description, reinterpret_cast<lightblend_blend_fn>(find("blend")),
          reinterpret_cast<lightblend_merge_fn>(find("merge"))};
}

}  // namespace

EntryPoints load_entry_points() {
  return load("lightblend.dll", "32-bit lightblend.dll through LoadLibrary");
}

// The loader hands out the module already loaded for a file of the same name, so the baseline
// must be a copy under another name.
EntryPoints load_baseline(const char* file) {
  static const std::string description = std::string("32-bit ") + file + " through LoadLibrary";
  return load(file, description.c_str());
}

}  // namespace lightblend::bench
