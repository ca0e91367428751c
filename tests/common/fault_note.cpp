#include "fault_note.h"

#include <cstdio>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#include <csignal>
#endif

namespace lightblend::test {
namespace {

// Set and cleared by the thread that runs the cases; read only by the fault handler.
std::string note;

void print_note() {
  const std::string line = "fault while running: " + note + "\n";
#if defined(_WIN32)
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
#else
  // write(2) is what a signal handler may call.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
#endif
}

#if defined(_WIN32)
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS*) {
  print_note();
  return EXCEPTION_CONTINUE_SEARCH;
}

void install_handler() { SetUnhandledExceptionFilter(on_unhandled_exception); }
#else
struct sigaction previous_segv, previous_bus;

// Prints, puts back whatever handled the signal before, and returns: the faulting access runs
// again and ends the program the way it would have.
void on_fault(int) {
  print_note();
  sigaction(SIGSEGV, &previous_segv, nullptr);
  sigaction(SIGBUS, &previous_bus, nullptr);
}

void install_handler() {
  struct sigaction action = {};
  action.sa_handler = on_fault;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previous_segv);
  sigaction(SIGBUS, &action, &previous_bus);
}
#endif

}  // namespace

FaultNote::FaultNote(std::string text) {
  static const bool installed = (install_handler(), true);
  (void)installed;
  note = std::move(text);
}

FaultNote::~FaultNote() { note.clear(); }

}  // namespace lightblend::test
