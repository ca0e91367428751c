// The five entry points under test. The native suite binds them to the library linked into the
// test; the Windows suite loads the DLL with the hosts' one loader (tools/common/plugin_library.h),
// so the same contract tests run against both.
#pragma once

#include <cstdint>
#include <vector>

#include "lightblend.h"
#include "plugin_library.h"

namespace lightblend::test {

using Api = tools::EntryPoints;

// Defined once per test program.
const Api& api();

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kVivid = LIGHTBLEND_VIVID_LIGHT;
inline constexpr int kLinear = LIGHTBLEND_LINEAR_LIGHT;
inline constexpr int kPin = LIGHTBLEND_PIN_LIGHT;

// The modes as a host learns them: the indices below the catalogue's count.
inline std::vector<std::int32_t> catalogue_modes() {
  std::vector<std::int32_t> modes;
  for (std::int32_t mode = 0; mode < api().get_blend_func_count(); ++mode) {
    modes.push_back(mode);
  }
  return modes;
}

// The smallest index that is not a mode.
inline std::int32_t first_non_mode() { return api().get_blend_func_count(); }

}  // namespace lightblend::test
