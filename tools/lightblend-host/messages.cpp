/*
 * Keeps a timed status line on stderr while messages print above it. One mutex guards the text,
 * the record of what is drawn and the writes, so threads cannot interleave. A message erases the
 * status, prints, then redraws it; a background thread redraws between calls so the seconds
 * advance.
 */
#include "messages.h"

#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lightblend::tools {
namespace {

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

constexpr auto kQuiet = std::chrono::seconds(1);
constexpr auto kTick = std::chrono::milliseconds(250);

}  // namespace

Messages::Messages() : terminal_(stderr_is_terminal()) {
  if (!terminal_) {
    return;
  }
  try {
    ticker_ = std::thread([this] { tick(); });
  } catch (const std::system_error&) {
    // Without a thread to spare the progress line is redrawn only as the work moves on.
  }
}

Messages::~Messages() {
  {
    // Setting the flag and erasing under one lock keeps the ticker from drawing again. The lock
    // ends before the join because tick needs the mutex to leave its wait.
    std::unique_lock lock(mutex_);
    stopping_ = true;
    erase(lock);
  }
  changed_.notify_all();
  if (ticker_.joinable()) {
    ticker_.join();
  }
}

void Messages::say(const std::string& text) {
  std::unique_lock lock(mutex_);
  erase(lock);
  std::fprintf(stderr, "lightblend-host: %s\n", text.c_str());
  redraw(lock);
}

void Messages::show_progress(std::string text, bool at_once) {
  std::unique_lock lock(mutex_);
  progress_ = std::move(text);
  // Sticky: a later false does not bring the quiet second back.
  at_once_ = at_once_ || at_once;
  redraw(lock);
}

void Messages::erase(std::unique_lock<std::mutex>&) {
  if (drawn_ > 0) {
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
    std::fflush(stderr);
    drawn_ = 0;
  }
}

void Messages::redraw(std::unique_lock<std::mutex>&) {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  if (!terminal_ || stopping_ || progress_.empty() || (!at_once_ && elapsed < kQuiet)) {
    return;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const std::string line = "lightblend-host: " + progress_ + " (" + std::to_string(seconds) + " s)";
  if (drawn_ > 0 && line == drawn_line_) {
    return;
  }
  // Spaces over what is left of a longer line before.
  const int padding = drawn_ > line.size() ? static_cast<int>(drawn_ - line.size()) : 0;
  std::fprintf(stderr, "\r%s%*s", line.c_str(), padding, "");
  std::fflush(stderr);
  // Padding counts: 30 characters after 33 add 3 spaces, so 33 columns remain for erase to blank.
  drawn_ = line.size() + static_cast<std::size_t>(padding);
  drawn_line_ = line;
}

void Messages::tick() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Waiting releases the mutex, so other threads can print meanwhile.
    changed_.wait_for(lock, kTick);
    redraw(lock);
  }
}

}  // namespace lightblend::tools
