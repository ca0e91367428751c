// The little the tools need from the operating system, behind one interface for Windows and
// POSIX. Every path and every text is UTF-8; the Windows side converts to and from UTF-16 at the
// system calls, so file names in any script work.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lightblend::tools {

// The program's arguments as UTF-8, the program name first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes stdout and stderr pass bytes through unchanged: UTF-8 text and "\n" line ends.
void use_binary_output();

// The catalogue's display names are code page 932; nullopt if the bytes are not valid there.
std::optional<std::string> shift_jis_to_utf8(std::string_view text);

// The directory the running program was started from, with a trailing separator.
std::string executable_directory();

// The file name of the plug-in on this system: lightblend.dll or liblightblend.so.
std::string_view plugin_file_name();

// The whole file, or a ToolError naming the path (also when it is a directory).
std::vector<std::uint8_t> read_file(const std::string& path);

// Writes a temporary file in the same directory and renames it over `path`, so the file at
// `path` is either the old one or the complete new one, never a partial write. An existing file
// that the user may not write is refused, as cp refuses it (root may write any file on POSIX; a
// read-only file is refused on Windows), and a replaced file keeps its permissions. Throws a
// ToolError naming the path, after removing the temporary file.
void replace_file(const std::string& path, std::span<const std::uint8_t> contents);

// The memory this process can count on at most: physical memory, within the address space left
// to it (which bounds a 32-bit program).
std::uint64_t memory_available();

// How many more files this process may have open at once: what its limit on open files leaves
// (ulimit -n). Windows sets no such limit.
std::size_t files_to_spare();

// A shared library loaded by path, unloaded when this goes away.
class SharedLibrary {
 public:
  // Throws a ToolError naming the path if the library cannot be loaded.
  explicit SharedLibrary(const std::string& path);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of an exported symbol, or null if the library does not export it.
  void* symbol(const char* name) const;
  // The system's handle: an HMODULE on Windows, dlopen's on POSIX.
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

}  // namespace lightblend::tools
