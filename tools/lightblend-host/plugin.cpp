/*
 * Loads a plug-in and reads its catalogue once, in the constructor; modes and find_mode then
 * answer from it.
 */
#include "plugin.h"

#include <cstring>

#include "platform.h"
#include "png_files.h"

namespace lightblend::tools {
namespace {

// The catalogue's display names through the system's code page 932, which knows every
// character a foreign plug-in may name its modes with.
std::int32_t system_decoder(void*, const char* shift_jis, char* utf8, std::size_t capacity) {
  const std::optional<std::string> text = shift_jis_to_utf8(shift_jis);
  // The closing zero needs a byte too: with a capacity of 8, 7 bytes fit and 8 give -1.
  if (!text || text->size() >= capacity) {
    return -1;
  }
  std::memcpy(utf8, text->c_str(), text->size() + 1);
  return static_cast<std::int32_t>(text->size());
}

}  // namespace

Plugin::Plugin(const std::string& path) : library_(path) {
  lightblend_catalogue* catalogue = nullptr;
  checked([&](lightblend_error** error) {
    return lightblend_catalogue_read(&library_.entry_points(), path.c_str(), system_decoder,
                                     nullptr, &catalogue, error);
  });
  catalogue_.reset(catalogue);
}

std::span<const lightblend_mode> Plugin::modes() const {
  const std::int32_t count = lightblend_catalogue_count(catalogue_.get());
  // The span points into the catalogue, so it must not outlive this Plugin.
  return {lightblend_catalogue_modes(catalogue_.get()), static_cast<std::size_t>(count)};
}

std::int32_t Plugin::find_mode(std::string_view text) const {
  // A string_view may lack the closing zero that c_str supplies.
  const std::string typed(text);
  std::int32_t index = -1;
  checked([&](lightblend_error** error) {
    index = lightblend_catalogue_find(catalogue_.get(), typed.c_str(), error);
    // The call returns an index, not a status, so a negative one is turned into the error's code.
    return index >= 0 ? LIGHTBLEND_OK : lightblend_error_code(*error);
  });
  return index;
}

}  // namespace lightblend::tools
