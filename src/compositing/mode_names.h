// The modes the plug-in offers, by name alone: the one list of modes. A mode's place in the list
// is its index, the number hosts pass, and its kernel is Kernel<index> (kernels.h). The
// catalogue, the choice of kernel in every run loop, the tools' mode names and the tests' loops
// over modes all come from this list; a new mode is one entry here and its kernel.
//
// The tools include this alone: names, and no pixel code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lightblend {

// What the catalogue and the tools say of a mode: the PSD key, the display name as the Shift-JIS
// bytes a host receives (written out, so that they reach it unchanged whatever encoding this
// file is read in) and the English name.
struct ModeName {
  const char* key;
  const char* display_name;
  const char* name;
};

// In index order.
inline constexpr ModeName kModeNames[] = {
    {"vLit", "\x83\x72\x83\x72\x83\x62\x83\x67\x83\x89\x83\x43\x83\x67",  // ビビットライト
     "Vivid Light"},
    {"lLit", "\x83\x8A\x83\x6A\x83\x41\x83\x89\x83\x43\x83\x67",  // リニアライト
     "Linear Light"},
    {"pLit", "\x83\x73\x83\x93\x83\x89\x83\x43\x83\x67",  // ピンライト
     "Pin Light"},
};

inline constexpr std::int32_t mode_count = sizeof kModeNames / sizeof kModeNames[0];

// Only the exact 32-bit values of the list are modes; 256 is not mode 0.
constexpr bool is_mode(std::int32_t mode) { return mode >= 0 && mode < mode_count; }

// The names of `mode`, or null where it is not a mode.
constexpr const ModeName* mode_name(std::int32_t mode) {
  return is_mode(mode) ? &kModeNames[mode] : nullptr;
}

// Whether `typed` is a mode's English name as people type it: in any case, with one space, '-'
// or '_' between the words, or nothing ("Vivid Light", "vivid_light", "VividLight"). The name's
// own words may be parted by any of the three, so a name written either way can be passed.
constexpr bool types_english_name(std::string_view typed, std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto parts = [](char c) { return c == ' ' || c == '-' || c == '_'; };
  for (const bool joined : {false, true}) {
    std::size_t at = 0;
    bool same = !name.empty();
    for (const char c : name) {
      if (parts(c)) {
        same = same && (joined || (at < typed.size() && parts(typed[at++])));
      } else {
        same = same && at < typed.size() && lower(typed[at++]) == lower(c);
      }
    }
    if (same && at == typed.size()) {
      return true;
    }
  }
  return false;
}

// What a kernel carries of its mode: the index and the names, as constants of its type.
template <std::int32_t mode>
struct ModeIdentity {
  static_assert(is_mode(mode), "a kernel is the kernel of a mode in the list");
  static constexpr std::int32_t index = mode;
  static constexpr const char* key = kModeNames[mode].key;
  static constexpr const char* display_name = kModeNames[mode].display_name;
  static constexpr const char* name = kModeNames[mode].name;
};

}  // namespace lightblend
