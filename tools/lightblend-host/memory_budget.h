// Memory shared by the files of a batch that run side by side. Files are admitted one at a time,
// each by the forecast of what it needs against what the running ones leave, so one that would
// not fit waits for them; one that the system refuses memory beside others runs again alone,
// with nothing else admitted meanwhile. Which files fit thus never depends on how many run at
// once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lightblend::tools {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;
  std::uint64_t total() const { return total_; }

  // One file's share, held while it runs. Constructing it takes the turn to be admitted (alone:
  // once nothing else runs, and then nothing else is admitted until it is done); grow_to takes
  // more as the forecast grows, and admitted() passes the turn on.
  class Share {
   public:
    Share(MemoryBudget& budget, bool alone);
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share();

    // Waits until `bytes` fit beside what the others hold, or nothing else runs.
    void grow_to(std::uint64_t bytes);
    void admitted();

   private:
    MemoryBudget& budget_;
    bool alone_;
    bool turn_ = true;
    std::uint64_t bytes_ = 0;
  };

 private:
  std::uint64_t total_;
  std::uint64_t held_ = 0;
  bool turn_taken_ = false;
  bool alone_running_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace lightblend::tools
