// A small host for the plug-in: loads lightblend.dll from beside itself the way an image editor
// does, lists the blend modes from the catalogue and blends and merges a sample run in each mode.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "lightblend.h"

namespace {

// The catalogue's names are Shift-JIS; the terminal wants UTF-8.
std::string shift_jis_to_utf8(const char* text) {
  const int wide_length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (wide_length <= 0) {
    return "?";
  }
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, wide.data(), wide_length);
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length) - 1);
  return utf8;
}

template <class Fn>
Fn entry_point(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void print_pixels(const char* label, const std::uint8_t* run, int count) {
  std::printf("  %-6s", label);
  for (int i = 0; i < count; ++i) {
    std::printf(" (%3d %3d %3d | %3d)", run[4 * i], run[4 * i + 1], run[4 * i + 2], run[4 * i + 3]);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  // Binary mode: the names are UTF-8 bytes, and line ends stay "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  HMODULE module = LoadLibraryA("lightblend.dll");
  if (module == nullptr) {
    std::fprintf(stderr, "lightblend.dll: cannot load (error %lu)\n", GetLastError());
    return 2;
  }
  const auto count =
      entry_point<lightblend_get_blend_func_count_fn>(module, "get_blend_func_count");
  const auto key = entry_point<lightblend_get_blend_func_key_fn>(module, "get_blend_func_key");
  const auto name = entry_point<lightblend_get_blend_func_name_fn>(module, "get_blend_func_name");
  const auto blend = entry_point<lightblend_blend_fn>(module, "blend");
  const auto merge = entry_point<lightblend_merge_fn>(module, "merge");
  if (count == nullptr || key == nullptr || name == nullptr || blend == nullptr ||
      merge == nullptr) {
    std::fprintf(stderr, "lightblend.dll: an entry point is missing\n");
    return 2;
  }

  std::printf("lightblend.dll offers %d blend modes:\n", count());
  for (int mode = 0; mode < count(); ++mode) {
    std::printf("  %d  %s  %s\n", mode, key(mode), shift_jis_to_utf8(name(mode)).c_str());
  }

  // Four colour pixels with a fourth byte the plug-in must leave alone, under a soft mask.
  const std::uint8_t top[] = {200, 128, 0, 1, 255, 64, 128, 2, 30, 160, 220, 3, 128, 128, 128, 4};
  const std::uint8_t mask[] = {255, 128, 64, 255};
  std::printf("\nblend: colour, stride 4, mask (255 128 64 255)\n");
  print_pixels("top", top, 4);
  for (int mode = 0; mode < count(); ++mode) {
    std::uint8_t base[] = {100, 50, 200, 77, 10, 20, 30, 88, 90, 90, 90, 99, 15, 135, 250, 111};
    if (mode == 0) {
      print_pixels("base", base, 4);
    }
    blend(base, top, mask, 4, 1, 3, 4, mode);
    print_pixels(key(mode), base, 4);
  }

  // The same pixels with their fourth bytes as alpha: the top fades out, the base is half
  // covered in places. The output is packed: three channels and the combined alpha.
  const std::uint8_t top_rgba[] = {200, 128, 0,   255, 255, 64,  128, 160,
                                   30,  160, 220, 64,  128, 128, 128, 0};
  const std::uint8_t base_rgba[] = {100, 50, 200, 255, 10, 20,  30,  128,
                                    90,  90, 90,  0,   15, 135, 250, 200};
  std::printf("\nmerge: colour, stride 4, alpha in the fourth bytes\n");
  print_pixels("top", top_rgba, 4);
  print_pixels("base", base_rgba, 4);
  for (int mode = 0; mode < count(); ++mode) {
    std::uint8_t out[16] = {};
    merge(out, top_rgba, base_rgba, top_rgba + 3, base_rgba + 3, 4, 4, 4, 3, 4, mode);
    print_pixels(key(mode), out, 4);
  }
  return 0;
}
