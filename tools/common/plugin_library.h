// The plug-in as every host here loads it (lightblend-host, the Windows tests, the benchmark): a
// library loaded by path at run time and its five entry points bound by name.
#pragma once

#include <string>

#include "lightblend.h"
#include "lightblend_image.h"
#include "platform.h"

namespace lightblend::tools {

// The table the image library calls the plug-in through.
using EntryPoints = lightblend_plugin;

class PluginLibrary {
 public:
  // Loads the library and binds all five entry points. Throws a ToolError naming the path if it
  // cannot be loaded or lacks an entry point.
  explicit PluginLibrary(const std::string& path);

  const EntryPoints& entry_points() const { return entry_points_; }
  // The system's handle of the loaded library: an HMODULE on Windows.
  void* handle() const { return library_.handle(); }

 private:
  SharedLibrary library_;
  EntryPoints entry_points_;
};

// The plug-in a host finds beside itself.
std::string default_plugin_path();

}  // namespace lightblend::tools
