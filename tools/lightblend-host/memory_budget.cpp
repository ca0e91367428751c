/*
 * Shares enter one at a time: the constructor takes the turn, grow_to raises held_, admitted
 * passes the turn on, and the destructor returns the bytes.
 */
#include "memory_budget.h"

namespace lightblend::tools {

MemoryBudget::Share::Share(MemoryBudget& budget, bool alone) : budget_(budget), alone_(alone) {
  std::unique_lock lock(budget.mutex_);
  budget.changed_.wait(lock, [&] { return !budget.turn_taken_ && !budget.alone_running_; });
  budget.turn_taken_ = true;
  if (alone) {
    // The turn is already taken, so no newcomer adds to held_ while it drains.
    budget.changed_.wait(lock, [&] { return budget.held_ == 0; });
    budget.alone_running_ = true;
  }
}

// Only the one whose turn it is waits here, and the running files only give memory back, so
// the wait ends.
void MemoryBudget::Share::grow_to(std::uint64_t bytes) {
  if (alone_ || bytes <= bytes_) {
    return;
  }
  std::unique_lock lock(budget_.mutex_);
  budget_.changed_.wait(lock, [&] {
    const std::uint64_t others = budget_.held_ - bytes_;
    // Of 100 with 60 held by others, 40 fits and 41 waits; with none held, even 500 passes.
    return others == 0 || others + bytes <= budget_.total_;
  });
  budget_.held_ += bytes - bytes_;
  bytes_ = bytes;
}

void MemoryBudget::Share::admitted() {
  if (!turn_) {
    return;
  }
  {
    const std::lock_guard lock(budget_.mutex_);
    budget_.turn_taken_ = false;
    turn_ = false;
  }
  budget_.changed_.notify_all();
}

MemoryBudget::Share::~Share() {
  {
    const std::lock_guard lock(budget_.mutex_);
    budget_.held_ -= bytes_;
    if (alone_) {
      budget_.alone_running_ = false;
    }
    // A share that failed before admitted would otherwise block every later constructor.
    if (turn_) {
      budget_.turn_taken_ = false;
    }
  }
  budget_.changed_.notify_all();
}

}  // namespace lightblend::tools
