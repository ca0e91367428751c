// The one kind of failure the tools report: bad input, named in a message of one line. main()
// prints it and exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace lightblend::tools {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Memory that the forecast counted on and the system would not give: a batch runs the file again
// alone before it reports it.
class MemoryRefused : public ToolError {
 public:
  using ToolError::ToolError;
};

// "PATH: problem", the form every message about a file takes.
inline ToolError file_error(const std::string& path, const std::string& problem) {
  return ToolError(path + ": " + problem);
}

}  // namespace lightblend::tools
