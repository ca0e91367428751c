// The real DLL, loaded once per test program by the Windows loader.
#pragma once

#include <windows.h>

namespace lightblend::test {

// The module loaded with LoadLibrary from beside the test program; aborts if it cannot be loaded.
HMODULE plugin_module();

}  // namespace lightblend::test
