// Runs a program to completion, as a shell would, and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace lightblend::test {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` (UTF-8); its output goes through files in `scratch_directory`,
// so nothing it prints can block it.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& scratch_directory);

}  // namespace lightblend::test
