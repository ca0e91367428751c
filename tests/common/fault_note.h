// Names the case that runs when memory it must not touch faults: the fault ends the test program
// before the test framework can say which of its many cases it was.
#pragma once

#include <string>

namespace lightblend::test {

// While one lives, a fault prints its text to the standard error before the program ends as it
// would have without it (a sanitizer's own report included).
class FaultNote {
 public:
  explicit FaultNote(std::string text);
  FaultNote(const FaultNote&) = delete;
  FaultNote& operator=(const FaultNote&) = delete;
  ~FaultNote();
};

}  // namespace lightblend::test
