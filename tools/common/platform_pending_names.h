// The names of temporary files that a signal or Ctrl-C must not leave behind. The handler may
// only read memory and remove files, so the names live in fixed slots rather than a container,
// each armed while its file exists; several writes at once each hold a slot.
#pragma once

#include <atomic>
#include <cstring>
#include <string_view>

namespace lightblend::tools {

template <class Char>
class PendingNames {
 public:
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kLongest = 4096;

 private:
  enum State { kFree, kFilling, kArmed };
  struct Slot {
    std::atomic<int> state{kFree};
    Char name[kLongest];
  };

 public:
  // Calls remove(name) for every armed name; safe in a signal handler.
  template <class Remove>
  void remove_all(Remove remove) {
    for (Slot& slot : slots_) {
      if (slot.state.load() == kArmed) {
        remove(slot.name);
      }
    }
  }

  // One write's hold on a slot. Without a free one (more writes at once than slots) the name
  // goes unguarded.
  class Guard {
   public:
    explicit Guard(PendingNames& names) : names_(names) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (slot_ != nullptr) {
        slot_->state.store(kFree);
      }
    }

    // Guards `name` from now on, instead of any name before it.
    void arm(std::basic_string_view<Char> name) {
      if (slot_ == nullptr) {
        slot_ = names_.take_slot();
      }
      if (slot_ == nullptr) {
        return;
      }
      slot_->state.store(kFilling);
      if (name.size() < kLongest) {
        std::memcpy(slot_->name, name.data(), name.size() * sizeof(Char));
        slot_->name[name.size()] = Char{};
        slot_->state.store(kArmed);
      }
    }

   private:
    PendingNames& names_;
    Slot* slot_ = nullptr;
  };

 private:
  Slot* take_slot() {
    for (Slot& slot : slots_) {
      int expected = kFree;
      if (slot.state.compare_exchange_strong(expected, kFilling)) {
        return &slot;
      }
    }
    return nullptr;
  }

  Slot slots_[kSlots];
};

}  // namespace lightblend::tools
