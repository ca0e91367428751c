/*
 * Loads a plug-in library and looks up its entry points by name at construction, so a missing
 * export throws there and not at the first call.
 */
#include "plugin_library.h"

#include "tool_error.h"

namespace lightblend::tools {
namespace {

template <class Fn>
Fn bind(const SharedLibrary& library, const std::string& path, const char* name) {
  void* address = library.symbol(name);
  if (address == nullptr) {
    throw file_error(path, std::string("does not export ") + name);
  }
  // The lookup checks only the name; Fn must match the export's real signature.
  return reinterpret_cast<Fn>(address);
}

EntryPoints bind_all(const SharedLibrary& library, const std::string& path) {
  return {
      bind<lightblend_get_blend_func_count_fn>(library, path, "get_blend_func_count"),
      bind<lightblend_get_blend_func_key_fn>(library, path, "get_blend_func_key"),
      bind<lightblend_get_blend_func_name_fn>(library, path, "get_blend_func_name"),
      bind<lightblend_blend_fn>(library, path, "blend"),
      bind<lightblend_merge_fn>(library, path, "merge"),
  };
}

}  // namespace

// Members initialise in declaration order, so library_ is loaded before bind_all uses it, and is
// unloaded if binding throws.
PluginLibrary::PluginLibrary(const std::string& path)
    : library_(path), entry_points_(bind_all(library_, path)) {}

std::string default_plugin_path() {
  // No separator is added: on Windows the directory already ends in one.
  return executable_directory() + std::string(plugin_file_name());
}

}  // namespace lightblend::tools
