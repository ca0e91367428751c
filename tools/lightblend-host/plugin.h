// The plug-in as the tool sees it: the library with its five entry points (plugin_library.h),
// and the catalogue of modes the image library reads from it once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lightblend_image.h"
#include "plugin_library.h"

namespace lightblend::tools {

class Plugin {
 public:
  // Loads the library and binds all five entry points. Throws a ToolError naming the path if it
  // cannot be loaded, lacks an entry point or reports no sensible number of modes.
  explicit Plugin(const std::string& path);

  const EntryPoints& entry_points() const { return library_.entry_points(); }
  // Index, key, names and display name (UTF-8, converted by the system) of every mode.
  std::span<const lightblend_mode> modes() const;

  // The mode that `text` names, by the image library's one rule for typed names. Throws a
  // ToolError listing the modes if none matches.
  std::int32_t find_mode(std::string_view text) const;

 private:
  struct Free {
    void operator()(lightblend_catalogue* catalogue) const { lightblend_catalogue_free(catalogue); }
  };
  PluginLibrary library_;
  std::unique_ptr<lightblend_catalogue, Free> catalogue_;
};

}  // namespace lightblend::tools
