/*
 * Redirects a program's output into two files through wait_for_program, then reads them into the
 * result and deletes them.
 */
#include "run_program.h"

#include <filesystem>

#include "platform.h"

namespace lightblend::test {
namespace {

std::string contents_of(const std::string& path) {
  const std::vector<std::uint8_t> bytes = tools::read_file(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& scratch_directory) {
  const std::filesystem::path scratch(scratch_directory);
  // The names are fixed, so runs that overlap in time need separate scratch directories.
  const std::string out_path = (scratch / "stdout.txt").string();
  const std::string err_path = (scratch / "stderr.txt").string();
  ProgramResult result;
  result.exit_code = wait_for_program(program, arguments, out_path, err_path);
  // Read only after the wait has returned; before that the output may be incomplete.
  result.out = contents_of(out_path);
  result.err = contents_of(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return result;
}

}  // namespace lightblend::test
