// Runs a program to completion, as a shell would, and keeps what it printed.
#pragma once

#include <chrono>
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

// The system's part: starts the program with stdout and stderr sent to the two files and
// returns its exit status, or -1 if it could not be run to its end.
int wait_for_program(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& out_path, const std::string& err_path);

// Starts the program with its output discarded, lets it run for `delay` and then ends it as a
// user or the system might: with `signal` on POSIX (SIGKILL, SIGTERM), by TerminateProcess on
// Windows, where `signal` is ignored. Returns its exit status, or -1 if it was ended.
int run_and_end(const std::string& program, const std::vector<std::string>& arguments,
                std::chrono::milliseconds delay, int signal);

// The path as a program of the operating system underneath sees it: under Wine the Unix path of
// a Windows one (the tests make symbolic links with the system's own ln there), elsewhere the
// path itself.
std::string system_path(const std::string& path);

}  // namespace lightblend::test
