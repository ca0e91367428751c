// How the image library reports failure: a value, never an exception, so that the same code
// builds without exceptions (WebAssembly) and nothing unwinds through the C interface. A failure
// carries the tool's own words and the name of the file they are about.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "lightblend_image.h"

namespace lightblend::image {

enum class Code : std::int32_t {
  argument = LIGHTBLEND_E_ARGUMENT,
  file = LIGHTBLEND_E_FILE,
  too_large = LIGHTBLEND_E_TOO_LARGE,
  memory = LIGHTBLEND_E_MEMORY,
  mismatch = LIGHTBLEND_E_MISMATCH,
  mode = LIGHTBLEND_E_MODE,
  plugin = LIGHTBLEND_E_PLUGIN,
};

enum class Input : std::int32_t {
  none = LIGHTBLEND_INPUT_NONE,
  top = LIGHTBLEND_INPUT_TOP,
  base = LIGHTBLEND_INPUT_BASE,
  mask = LIGHTBLEND_INPUT_MASK,
  out = LIGHTBLEND_INPUT_OUT,
  plugin = LIGHTBLEND_INPUT_PLUGIN,
};

// A file's name as messages give it, and the input it is.
struct Subject {
  std::string name;
  Input input = Input::none;
};

struct Failure {
  Code code;
  std::string problem;
  Subject subject;

  std::string message() const {
    return subject.name.empty() ? problem : subject.name + ": " + problem;
  }
};

// Success, or one failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status fail(Code code, std::string problem, Subject subject = {}) {
    Status status;
    status.failure_ =
        std::make_unique<Failure>(Failure{code, std::move(problem), std::move(subject)});
    return status;
  }

  bool ok() const { return failure_ == nullptr; }
  const Failure& failure() const { return *failure_; }
  std::unique_ptr<Failure> release() { return std::move(failure_); }

  // Names the subject where the failure names none yet.
  Status about(const Subject& subject) && {
    if (failure_ != nullptr && failure_->subject.name.empty() &&
        failure_->subject.input == Input::none) {
      failure_->subject = subject;
    }
    return std::move(*this);
  }

 private:
  std::unique_ptr<Failure> failure_;
};

// The one message for memory the system would not give, which every allocation returns.
inline Status out_of_memory() {
  return Status::fail(Code::memory, "too large: the system would not give the memory it needs");
}

}  // namespace lightblend::image

// Returns from the calling function with the failure, if `expression` is one.
#define LIGHTBLEND_TRY(expression)                          \
  do {                                                      \
    ::lightblend::image::Status try_status_ = (expression); \
    if (!try_status_.ok()) return try_status_;              \
  } while (false)
