// The stdcall thunk: arguments pushed last to first, removed by the callee.
#include "checked_call.h"

extern "C" std::uint32_t lb_call_stdcall(const void* fn, const std::uint32_t* args,
                                         std::uint32_t arg_count, std::uint32_t misalignment,
                                         std::uint32_t* result);
extern "C" std::uint32_t lb_thunk_call_esp;

namespace lightblend::test {

const std::vector<std::uint32_t>& stack_alignments() {
  // Static, because callers get a reference that must outlive the call.
  static const std::vector<std::uint32_t> alignments = {0, 4, 8, 12, 16, 20, 24, 28};
  return alignments;
}

CheckedCall call_checked(const void* fn, const std::vector<Argument>& args,
                         std::uint32_t stack_pointer_mod32) {
  std::vector<std::uint32_t> words;
  for (const Argument& arg : args) {
    // Every argument is one 4-byte word here, pointers included, so blend's 8 arguments take 32
    // bytes and merge's 11 take 44.
    words.push_back(static_cast<std::uint32_t>(arg.value));
  }
  std::uint32_t result = 0;
  const std::uint32_t faults = lb_call_stdcall(
      fn, words.data(), static_cast<std::uint32_t>(words.size()), stack_pointer_mod32, &result);
  // The 32-bit result widens with zeros, which lets it be compared with a pointer value. The names
  // follow the fault mask from bit 0, ESP, to bit 4, EBP.
  return {result, lb_thunk_call_esp % 32,
          names_of_bits(faults, {"ESP", "EBX", "ESI", "EDI", "EBP"})};
}

}  // namespace lightblend::test
