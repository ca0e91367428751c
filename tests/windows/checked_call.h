// Calls into the DLL through an assembly thunk that acts as a host compiled by any compiler may:
// the processor's Windows calling convention at every stack alignment that convention allows,
// and known values in every register the callee must preserve, checked after the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lightblend::test {

// One argument as the export takes it. A 32-bit integer fills only part of its 64-bit slot on
// 64-bit Windows; the rest is garbage the callee must ignore, and the thunk passes garbage.
struct Argument {
  std::uint64_t value;
  bool is_integer;
};

inline Argument integer(std::int32_t value) { return {static_cast<std::uint32_t>(value), true}; }

inline Argument pointer(const void* address) {
  return {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)), false};
}

struct CheckedCall {
  std::uint64_t result;               // the return register, as wide as a pointer
  std::uint32_t stack_pointer_mod32;  // where the stack pointer was at the call
  std::string broken;                 // what the callee did not preserve, or ""
};

// The stack pointer's possible values mod 32 at a call: every 4 bytes on 32-bit Windows, every
// 16 bytes on 64-bit Windows.
const std::vector<std::uint32_t>& stack_alignments();

CheckedCall call_checked(const void* fn, const std::vector<Argument>& args,
                         std::uint32_t stack_pointer_mod32);

// The names of the set bits of a thunk's fault mask, bit 0 first.
inline std::string names_of_bits(std::uint32_t bits, const std::vector<const char*>& names) {
  std::string listed;
  for (std::size_t bit = 0; bit < names.size(); ++bit) {
    if (bits & (1u << bit)) {
      listed += (listed.empty() ? "" : " ") + std::string(names[bit]);
    }
  }
  return listed;
}

}  // namespace lightblend::test
