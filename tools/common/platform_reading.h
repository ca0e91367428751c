// Reading a file whole, as both systems' read_file do: the whole must fit in memory, and where it
// does not, the message names the file instead of the program ending.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "tool_error.h"

namespace lightblend::tools {

inline MemoryRefused file_too_large(const std::string& path, std::uint64_t bytes) {
  return MemoryRefused(path + ": too large: the file's " +
                       std::to_string((bytes + (1u << 20) - 1) >> 20) +
                       " MiB do not fit in memory");
}

// Room for the whole file at once: its size is known, and growing by doubling would need half
// as much again.
inline void reserve_for_file(std::vector<std::uint8_t>& contents, std::uint64_t size,
                             const std::string& path) {
  try {
    if (size > contents.max_size()) {
      throw std::bad_alloc();
    }
    contents.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw file_too_large(path, size);
  }
}

// A file may grow while it is read.
inline void append_chunk(std::vector<std::uint8_t>& contents, std::span<const std::uint8_t> chunk,
                         const std::string& path) {
  try {
    contents.insert(contents.end(), chunk.begin(), chunk.end());
  } catch (const std::bad_alloc&) {
    throw file_too_large(path, contents.size() + chunk.size());
  }
}

}  // namespace lightblend::tools
