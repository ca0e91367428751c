#include "catalogue.h"

#include "compositing/kernels.h"

namespace lightblend {
namespace {

// The display names are Shift-JIS bytes written out, so they reach the host unchanged whatever
// encoding this source file is read in.
constexpr char kVividLightName[] = "\x83\x72\x83\x72\x83\x62\x83\x67\x83\x89\x83\x43\x83\x67";
constexpr char kLinearLightName[] = "\x83\x8A\x83\x6A\x83\x41\x83\x89\x83\x43\x83\x67";
constexpr char kPinLightName[] = "\x83\x73\x83\x93\x83\x89\x83\x43\x83\x67";
constexpr char kEmptyName[] = "";

struct Entry {
  const char* key;
  const char* name;
};

constexpr Entry kCatalogue[mode_count] = {
    {"vLit", kVividLightName},   // Mode::vivid_light
    {"lLit", kLinearLightName},  // Mode::linear_light
    {"pLit", kPinLightName},     // Mode::pin_light
};

}  // namespace

std::int32_t catalogue_count() { return mode_count; }

const char* catalogue_key(std::int32_t mode) {
  return is_mode(mode) ? kCatalogue[mode].key : nullptr;
}

const char* catalogue_name(std::int32_t mode) {
  return is_mode(mode) ? kCatalogue[mode].name : kEmptyName;
}

}  // namespace lightblend
