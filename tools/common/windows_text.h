// UTF-8 and UTF-16, the conversion at every Windows system call the tools make.
#pragma once

#include <string>
#include <string_view>

namespace lightblend::tools {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace lightblend::tools
