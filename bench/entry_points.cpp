#include "entry_points.h"

#include <cstdio>
#include <cstdlib>

#include "plugin_library.h"
#include "tool_error.h"

namespace lightblend::bench {
namespace {

// Loaded as every host here loads the plug-in, and kept loaded for the whole run.
EntryPoints load(const std::string& path, std::string description) {
  try {
    const auto* library = new tools::PluginLibrary(path);  // never unloaded
    return {std::move(description), library->entry_points().blend, library->entry_points().merge};
  } catch (const tools::ToolError& error) {
    std::fprintf(stderr, "lightblend-bench: %s\n", error.what());
    std::exit(2);
  }
}

}  // namespace

EntryPoints load_entry_points() {
#if defined(_WIN32)
  return load(tools::default_plugin_path(),
              std::to_string(8 * sizeof(void*)) + "-bit lightblend.dll through LoadLibrary");
#else
  return {"native build, entry points linked in", ::blend, ::merge};
#endif
}

// On Windows the loader hands out the module already loaded for a file of the same name, so the
// baseline must be a copy under another name.
EntryPoints load_baseline(const char* file) {
  return load(file, std::string(file) + ", loaded beside it");
}

}  // namespace lightblend::bench
