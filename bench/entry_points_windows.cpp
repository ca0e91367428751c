#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "entry_points.h"

namespace lightblend::bench {

EntryPoints load_entry_points() {
  HMODULE dll = LoadLibraryA("lightblend.dll");
  if (dll == nullptr) {
    std::fprintf(stderr, "lightblend-bench: cannot load lightblend.dll (error %lu)\n",
                 GetLastError());
    std::exit(2);
  }
  const auto find = [&](const char* name) {
    FARPROC address = GetProcAddress(dll, name);
    if (address == nullptr) {
      std::fprintf(stderr, "lightblend-bench: lightblend.dll does not export %s\n", name);
      std::exit(2);
    }
    return reinterpret_cast<void*>(address);
  };
  return {"32-bit lightblend.dll through LoadLibrary",
          reinterpret_cast<lightblend_blend_fn>(find("blend")),
          reinterpret_cast<lightblend_merge_fn>(find("merge"))};
}

}  // namespace lightblend::bench
