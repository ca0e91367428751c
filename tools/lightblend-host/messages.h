// What the tool tells the user on stderr: lines from any thread, and on a terminal one progress
// line beneath them, rewritten in place, that the lines pass by.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace lightblend::tools {

class Messages {
 public:
  Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  // Erases the progress line.
  ~Messages();

  // "lightblend-host: " and the text, on a line of its own.
  void say(const std::string& text);

  // The progress line's text from now on. It shows on a terminal only: at once if `at_once`,
  // else once the run has taken a second, so a quick job prints nothing.
  void show_progress(std::string text, bool at_once);

 private:
  void redraw(std::unique_lock<std::mutex>&);
  void erase(std::unique_lock<std::mutex>&);
  void tick();

  const bool terminal_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string progress_;
  bool at_once_ = false;
  std::size_t drawn_ = 0;  // the width of the progress line on the terminal now, or 0
  std::string drawn_line_;
  bool stopping_ = false;
  std::thread ticker_;  // redraws the elapsed time; none unless on a terminal
};

}  // namespace lightblend::tools
