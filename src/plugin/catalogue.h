#pragma once

#include <cstdint>

namespace lightblend {

// The blend-mode catalogue the host reads before it calls a pixel operation. The answers are the
// addresses of static strings, the same on every call.
std::int32_t catalogue_count();
const char* catalogue_key(std::int32_t mode);   // null for an index that is not a mode
const char* catalogue_name(std::int32_t mode);  // "" for an index that is not a mode

}  // namespace lightblend
