/*
 * Starts children with posix_spawn and collects them with waitpid. Both ways of running a program
 * pass the pid from start_program to exit_status, which reaps the child. A pid of 0 stands for a
 * failed start and ends as -1.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "run_program.h"

namespace lightblend::test {
namespace {

// Starts the program with its stdout and stderr in the files named; 0 if it did not start.
pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const char* out_path, const char* err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  posix_spawn_file_actions_addopen(&actions, 1, out_path, flags, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path, flags, 0644);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // argv points into the strings of words, so words must not change or go away before the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : 0;
}

// The child's exit status, or -1 if it did not exit by itself.
int exit_status(pid_t child) {
  int status = 0;
  // The test for 0 comes first because waitpid(0) would wait for any child in the process group. A
  // child ended by a signal fails WIFEXITED and gives -1.
  if (child == 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace

int wait_for_program(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& out_path, const std::string& err_path) {
  return exit_status(start_program(program, arguments, out_path.c_str(), err_path.c_str()));
}

int run_and_end(const std::string& program, const std::vector<std::string>& arguments,
                std::chrono::milliseconds delay, int signal) {
  const pid_t child = start_program(program, arguments, "/dev/null", "/dev/null");
  if (child == 0) {
    return -1;
  }
  std::this_thread::sleep_for(delay);
  // A child that exited during the delay stays unreaped until exit_status, so its pid is still its
  // own and its real status is returned.
  kill(child, signal);
  return exit_status(child);
}

std::string system_path(const std::string& path) { return path; }

}  // namespace lightblend::test
