// The plug-in as a host sees it: a library loaded by path at run time, its five entry points
// bound by name, and the catalogue of modes read from it once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lightblend.h"
#include "platform.h"

namespace lightblend::tools {

struct EntryPoints {
  lightblend_get_blend_func_count_fn get_blend_func_count;
  lightblend_get_blend_func_key_fn get_blend_func_key;
  lightblend_get_blend_func_name_fn get_blend_func_name;
  lightblend_blend_fn blend;
  lightblend_merge_fn merge;
};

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

  const EntryPoints& entry_points() const { return entry_points_; }
  const std::vector<ModeEntry>& modes() const { return modes_; }

  // The mode that `text` names: the key exactly ("vLit"), the index in plain decimal ("0") or
  // the readable name in any case with ' ', '-' or '_' between its words ("Vivid Light").
  // Throws a ToolError listing the modes if none matches.
  std::int32_t find_mode(std::string_view text) const;

 private:
  SharedLibrary library_;
  EntryPoints entry_points_;
  std::vector<ModeEntry> modes_;
};

// The plug-in a host finds beside itself.
std::string default_plugin_path();

}  // namespace lightblend::tools
