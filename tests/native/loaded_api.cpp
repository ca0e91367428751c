// The entry points under test are those of the shared library beside the program, loaded as a
// host loads it (tools/common/plugin_library.h).
#include <cstdio>
#include <cstdlib>

#include "api.h"
#include "tool_error.h"

namespace lightblend::test {

const Api& api() {
  static const tools::PluginLibrary* const library = [] {
    try {
      return new tools::PluginLibrary(tools::default_plugin_path());
    } catch (const tools::ToolError& error) {
      std::fprintf(stderr, "%s\n", error.what());
      std::exit(1);
    }
  }();
  return library->entry_points();
}

}  // namespace lightblend::test
