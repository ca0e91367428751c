// The 64-bit thunk: the first four arguments in registers, the rest on the stack above the
// shadow space, which the caller removes.
#include "checked_call.h"

// The return value is a fault mask with one bit for each register found changed; the callee's own
// result goes through the last pointer.
extern "C" std::uint32_t lb_call_x64(const void* fn, const std::uint64_t* args,
                                     std::uint64_t arg_count, std::uint64_t misalignment,
                                     std::uint64_t* result);
extern "C" std::uint64_t lb_thunk_call_rsp;

namespace lightblend::test {

const std::vector<std::uint32_t>& stack_alignments() {
  static const std::vector<std::uint32_t> alignments = {0, 16};
  return alignments;
}

CheckedCall call_checked(const void* fn, const std::vector<Argument>& args,
                         std::uint32_t stack_pointer_mod32) {
  std::vector<std::uint64_t> slots;
  for (const Argument& arg : args) {
    // integer(1) is passed as 0xDEAD5EED00000001. integer() leaves the upper half zero, so the OR
    // keeps the value intact; a pointer needs all 64 bits and goes unchanged.
    slots.push_back(arg.is_integer ? arg.value | 0xDEAD5EED00000000u : arg.value);
  }
  std::uint64_t result = 0;
  const std::uint32_t faults =
      lb_call_x64(fn, slots.data(), slots.size(), stack_pointer_mod32, &result);
  // names_of_bits pairs bit n with entry n, so this list must keep the thunk's bit order: XMM6 is
  // bit 9.
  return {result, static_cast<std::uint32_t>(lb_thunk_call_rsp % 32),
          names_of_bits(faults, {"RSP", "RBX", "RBP", "RDI", "RSI", "R12", "R13", "R14", "R15",
                                 "XMM6", "XMM7", "XMM8", "XMM9", "XMM10", "XMM11", "XMM12", "XMM13",
                                 "XMM14", "XMM15"})};
}

}  // namespace lightblend::test
