// The entry points under test are the Windows on ARM DLL's, loaded by the project's PE loader.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "api.h"
#include "pe_loader.h"

namespace lightblend::test {

// The first call loads the DLL and fills the table; later calls return the same one, since a
// function-local static is initialised once, even with several threads calling.
const Api& api() {
  static const Api* const loaded = [] {
    try {
      // Static, so that the module outlives this lambda, as the pointers bound from it do.
      static const PeModule module(LIGHTBLEND_ARM64_DLL);
      const auto bind = [&](auto& entry_point, const char* name) {
        // The cast takes its type from the member being filled, so a signature is stated only in
        // Api and the name is all that ties it to the export.
        entry_point = reinterpret_cast<std::remove_reference_t<decltype(entry_point)>>(
            module.export_named(name));
      };
      auto* entry_points = new Api;
      bind(entry_points->get_blend_func_count, "get_blend_func_count");
      bind(entry_points->get_blend_func_key, "get_blend_func_key");
      bind(entry_points->get_blend_func_name, "get_blend_func_name");
      bind(entry_points->blend, "blend");
      bind(entry_points->merge, "merge");
      return entry_points;
    } catch (const std::runtime_error& error) {
      // A runtime_error from loading or binding ends the whole test process with status 1, so no
      // caller sees a partly filled table.
      std::fprintf(stderr, "%s\n", error.what());
      std::exit(1);
    }
  }();
  return *loaded;
}

}  // namespace lightblend::test
