/*
 * Reads a plug-in's blend modes into an ordered list, then resolves typed names and numbers
 * against that list. Catalogue::read asks the entry points for a key and a display name at each
 * index, adds the English name where kModeNames has the key, and turns the display bytes into
 * UTF-8 or escapes. After that, find and require_mode use the stored entries alone, and both fail
 * through unknown(), whose message lists the modes. read calls the entry points without testing
 * them for null, so require_complete has to have passed first.
 */
#include "catalogue.h"

#include <algorithm>

#include "compositing/mode_names.h"
#include "text.h"

namespace lightblend::image {
namespace {

// "Vivid Light", "vivid_light" and "VIVID-LIGHT" all list as vivid-light.
std::string normalised(std::string_view text) {
  std::string result;
  for (const char c : text) {
    // Plain ASCII arithmetic, so no locale plays a part: 'V' is 86, and 86 + 32 is 118, 'v'.
    result += c == ' ' || c == '_' ? '-' : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return result;
}

// The catalogue gives keys and Japanese names; the English names are those the list of modes
// has for the keys. Null for another key.
const ModeName* known_mode(std::string_view key) {
  for (const ModeName& mode : kModeNames) {
    if (key == mode.key) {
      return &mode;
    }
  }
  return nullptr;
}

// Shows the bytes themselves when they are not text the decoder reads, so nothing is hidden.
std::string display_text(const char* shift_jis, lightblend_shift_jis_decoder decoder,
                         void* context) {
  const std::string_view bytes(shift_jis);
  if (decoder == nullptr) {
    if (auto utf8 = kana_to_utf8(bytes)) {
      return *utf8;
    }
  } else {
    // A one-byte half-width katakana takes three bytes in UTF-8, hence the factor. The extra byte
    // lets a full result pass the strict comparison below: 4 input bytes give a buffer of 13,
    // where a length of 12 is accepted, while 13 or a negative one falls through to the escapes.
    std::string utf8(3 * bytes.size() + 1, '\0');
    const std::int32_t length = decoder(context, shift_jis, utf8.data(), utf8.size());
    if (length >= 0 && static_cast<std::size_t>(length) < utf8.size()) {
      utf8.resize(static_cast<std::size_t>(length));
      return utf8;
    }
  }
  std::string escaped;
  for (const char c : bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // A plain char may be signed, and a negative value would index outside kHex. As unsigned, 0x83
    // splits into 8 and 3 and prints as \x83.
    const auto byte = static_cast<unsigned char>(c);
    escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
  }
  return escaped;
}

// The tests for empty keep an empty typed text from matching a mode that has no key or display
// name.
bool names(const ModeEntry& mode, std::string_view text) {
  return (!mode.key.empty() && mode.key == text) || types_english_name(text, mode.name) ||
         (!mode.display_name.empty() && mode.display_name == text) ||
         parse_number(text) == mode.index;
}

}  // namespace

Status require_complete(const lightblend_plugin* plugin) {
  if (plugin == nullptr) {
    return Status::fail(Code::argument, "no plug-in given");
  }
  const struct {
    bool present;
    const char* name;
  } entries[] = {{plugin->get_blend_func_count != nullptr, "get_blend_func_count"},
                 {plugin->get_blend_func_key != nullptr, "get_blend_func_key"},
                 {plugin->get_blend_func_name != nullptr, "get_blend_func_name"},
                 {plugin->blend != nullptr, "blend"},
                 {plugin->merge != nullptr, "merge"}};
  for (const auto& entry : entries) {
    if (!entry.present) {
      return Status::fail(Code::plugin, std::string("the plug-in has no ") + entry.name,
                          {"", Input::plugin});
    }
  }
  return {};
}

Status Catalogue::read(const lightblend_plugin& plugin, const Subject& subject,
                       lightblend_shift_jis_decoder decoder, void* decoder_context,
                       Catalogue& catalogue) {
  // Cleared before the count is checked, so a rejected count leaves an empty catalogue instead of
  // the previous plug-in's modes.
  catalogue.modes_.clear();
  const std::int32_t count = plugin.get_blend_func_count();
  if (count < 0 || count > kMostModes) {
    return Status::fail(Code::mode, "reports " + std::to_string(count) + " blend modes", subject);
  }
  for (std::int32_t index = 0; index < count; ++index) {
    const char* key = plugin.get_blend_func_key(index);
    const char* display = plugin.get_blend_func_name(index);
    ModeEntry entry{index, key != nullptr ? key : "", "", "", ""};
    if (const ModeName* known = known_mode(entry.key)) {
      entry.name = normalised(known->name);
      entry.english_name = known->name;
    }
    if (display != nullptr) {
      entry.display_name = display_text(display, decoder, decoder_context);
    }
    // Every index gets an entry, even with neither key nor name, so an entry's position equals its
    // index. require_mode depends on that when it compares a number with the size alone.
    catalogue.modes_.push_back(std::move(entry));
  }
  return {};
}

Status Catalogue::unknown(std::string_view typed) const {
  std::string list;
  for (const ModeEntry& mode : modes_) {
    // A mode with neither key nor known name still shows its number, as in "0 vLit vivid-light,
    // 1".
    list += (list.empty() ? "" : ", ") + std::to_string(mode.index);
    for (const std::string* name : {&mode.key, &mode.name}) {
      if (!name->empty()) {
        list += " " + *name;
      }
    }
  }
  return Status::fail(Code::mode,
                      "unknown mode '" + std::string(typed) + "' (modes: " + list + ")");
}

Status Catalogue::find(std::string_view typed, std::int32_t& index) const {
  // Each mode is tried in all its forms before the next one, so the lowest matching index wins.
  // `index` stays untouched on failure.
  const auto found = std::find_if(modes_.begin(), modes_.end(),
                                  [typed](const ModeEntry& mode) { return names(mode, typed); });
  if (found == modes_.end()) {
    return unknown(typed);
  }
  index = found->index;
  return {};
}

Status Catalogue::require_mode(std::int32_t mode) const {
  if (mode < 0 || mode >= static_cast<std::int32_t>(modes_.size())) {
    return unknown(std::to_string(mode));
  }
  return {};
}

}  // namespace lightblend::image
