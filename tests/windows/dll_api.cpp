#include <cstdio>
#include <cstdlib>

#include "api.h"
#include "plugin_module.h"
#include "tool_error.h"

namespace lightblend::test {
namespace {

// The DLL beside the test program, loaded once, as a host loads it.
const tools::PluginLibrary& plugin_library() {
  static const tools::PluginLibrary* const library = [] {
    try {
      return new tools::PluginLibrary(tools::default_plugin_path());
    } catch (const tools::ToolError& error) {
      std::fprintf(stderr, "%s\n", error.what());
      std::abort();
    }
  }();
  return *library;
}

}  // namespace

HMODULE plugin_module() { return static_cast<HMODULE>(plugin_library().handle()); }

const Api& api() { return plugin_library().entry_points(); }

}  // namespace lightblend::test
