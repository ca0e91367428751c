// The plug-in as the tool sees it: the library with its five entry points (plugin_library.h),
// and the catalogue of modes read from it once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_library.h"

namespace lightblend::tools {

struct ModeEntry {
  std::int32_t index;
  std::string key;           // "vLit"; empty if the plug-in gives none
  std::string readable;      // "vivid-light"; empty for a key this tool does not know
  std::string display_name;  // UTF-8, converted from the plug-in's code page 932 bytes
};

class Plugin {
 public:
  // Loads the library and binds all five entry points. Throws a ToolError naming the path if it
  // cannot be loaded or lacks an entry point.
  explicit Plugin(const std::string& path);

  const EntryPoints& entry_points() const { return library_.entry_points(); }
  const std::vector<ModeEntry>& modes() const { return modes_; }

  // The mode that `text` names: the key exactly ("vLit"), the index as parse_number reads it
  // ("0"), the readable name in any case with one ' ', '-' or '_' or nothing between its words
  // ("Vivid Light", "VividLight"), or the display name exactly as modes() holds it.
  // Throws a ToolError listing the modes if none matches.
  std::int32_t find_mode(std::string_view text) const;

 private:
  PluginLibrary library_;
  std::vector<ModeEntry> modes_;
};

}  // namespace lightblend::tools
