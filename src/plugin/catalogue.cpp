#include "catalogue.h"

#include <array>

#include "compositing/modes.h"
#include "lightblend.h"

namespace lightblend {
namespace {

// The header's mode constants are the indices of the list's kernels.
static_assert(VividLight::index == LIGHTBLEND_VIVID_LIGHT);
static_assert(LinearLight::index == LIGHTBLEND_LINEAR_LIGHT);
static_assert(PinLight::index == LIGHTBLEND_PIN_LIGHT);

constexpr char kEmptyName[] = "";

struct Entry {
  const char* key;
  const char* name;
};

template <class... Kernels>
constexpr std::array<Entry, sizeof...(Kernels)> entries_of(ModeList<Kernels...>) {
  return {{{Kernels::key, Kernels::display_name}...}};
}

// One entry per mode, in index order.
constexpr auto kCatalogue = entries_of(Modes{});

}  // namespace

std::int32_t catalogue_count() { return mode_count; }

const char* catalogue_key(std::int32_t mode) {
  return is_mode(mode) ? kCatalogue[static_cast<std::size_t>(mode)].key : nullptr;
}

const char* catalogue_name(std::int32_t mode) {
  return is_mode(mode) ? kCatalogue[static_cast<std::size_t>(mode)].name : kEmptyName;
}

}  // namespace lightblend
