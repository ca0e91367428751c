#include "plugin.h"

#include <algorithm>
#include <cctype>

#include "command_line.h"
#include "compositing/mode_names.h"
#include "tool_error.h"

namespace lightblend::tools {
namespace {

// "Vivid Light", "vivid_light" and "VIVID-LIGHT" all name vivid-light.
std::string normalised(std::string_view text) {
  std::string result;
  for (const char c : text) {
    result += c == ' ' || c == '_' ? '-' : static_cast<char>(std::tolower(c));
  }
  return result;
}

// The catalogue gives keys and Japanese names; the names for the command line are the English
// names of the modes the plug-in's own list knows by those keys. Empty for another key.
std::string readable_name(std::string_view key) {
  for (const ModeName& mode : kModeNames) {
    if (key == mode.key) {
      return normalised(mode.name);
    }
  }
  return {};
}

// Shows the bytes themselves when they are not code page 932, so nothing is hidden.
std::string display_text(const char* shift_jis) {
  if (auto utf8 = shift_jis_to_utf8(shift_jis)) {
    return *utf8;
  }
  std::string escaped;
  for (const char* c = shift_jis; *c != '\0'; ++c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(*c);
    escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
  }
  return escaped;
}

// More modes than this is a broken catalogue, not a reason to loop for a billion indices.
constexpr std::int32_t kMostModes = 1024;

std::vector<ModeEntry> read_catalogue(const EntryPoints& plugin, const std::string& path) {
  std::vector<ModeEntry> modes;
  const std::int32_t count = plugin.get_blend_func_count();
  if (count < 0 || count > kMostModes) {
    throw file_error(path, "reports " + std::to_string(count) + " blend modes");
  }
  for (std::int32_t index = 0; index < count; ++index) {
    const char* key = plugin.get_blend_func_key(index);
    const char* name = plugin.get_blend_func_name(index);
    const std::string key_text = key != nullptr ? key : "";
    modes.push_back({index, key_text, readable_name(key_text),
                     name != nullptr ? display_text(name) : std::string()});
  }
  return modes;
}

bool names(const ModeEntry& mode, std::string_view text) {
  return (!mode.key.empty() && mode.key == text) || types_english_name(text, mode.readable) ||
         (!mode.display_name.empty() && mode.display_name == text) ||
         parse_number(text) == mode.index;
}

std::string list_of(const std::vector<ModeEntry>& modes) {
  std::string list;
  for (const ModeEntry& mode : modes) {
    list += (list.empty() ? "" : ", ") + std::to_string(mode.index);
    for (const std::string* name : {&mode.key, &mode.readable}) {
      if (!name->empty()) {
        list += " " + *name;
      }
    }
  }
  return list;
}

}  // namespace

Plugin::Plugin(const std::string& path)
    : library_(path), modes_(read_catalogue(library_.entry_points(), path)) {}

std::int32_t Plugin::find_mode(std::string_view text) const {
  const auto found = std::find_if(modes_.begin(), modes_.end(),
                                  [text](const ModeEntry& mode) { return names(mode, text); });
  if (found == modes_.end()) {
    throw ToolError("unknown mode '" + std::string(text) + "' (modes: " + list_of(modes_) + ")");
  }
  return found->index;
}

}  // namespace lightblend::tools
