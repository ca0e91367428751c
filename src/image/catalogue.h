// The plug-in's modes as people name them: the catalogue read once from its entry points, with
// the English names of the keys the list of modes knows, and the one rule for a typed name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lightblend_image.h"
#include "status.h"

namespace lightblend::image {

struct ModeEntry {
  std::int32_t index;
  std::string key;           // "vLit"; empty if the plug-in gives none
  std::string name;          // "vivid-light"; empty for a key the list of modes does not know
  std::string english_name;  // "Vivid Light"; likewise
  std::string display_name;  // UTF-8, or the Shift-JIS bytes as \xNN where they are not text
};

class Catalogue {
 public:
  // More modes than this is a broken catalogue, not a reason to loop for a billion indices.
  static constexpr std::int32_t kMostModes = 1024;

  // `decoder` null: the library's own, kana_to_utf8.
  static Status read(const lightblend_plugin& plugin, const Subject& subject,
                     lightblend_shift_jis_decoder decoder, void* decoder_context,
                     Catalogue& catalogue);

  const std::vector<ModeEntry>& modes() const { return modes_; }

  // The mode that `typed` names: the key exactly ("vLit"), the index as parse_number reads it
  // ("0"), the English name in any case with one ' ', '-' or '_' or nothing between its words
  // ("Vivid Light", "VividLight"), or the display name exactly. Fails listing the modes.
  Status find(std::string_view typed, std::int32_t& index) const;

  // Whether `mode` is one of the catalogue's; fails as find() does for its number.
  Status require_mode(std::int32_t mode) const;

 private:
  Status unknown(std::string_view typed) const;

  std::vector<ModeEntry> modes_;
};

// Whether the table has all five entry points.
Status require_complete(const lightblend_plugin* plugin);

}  // namespace lightblend::image
