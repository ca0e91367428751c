/*
 * Checks the loads and stores of the instrumented pixel code against a permission table with one
 * entry per byte. The callbacks at the end receive an access, pass it to check and then hand it to
 * AddressSanitizer. check looks it up in the global list that a Watch installs when constructed
 * and removes when destroyed; with no list, it lets the access through. A forbidden byte leads to
 * report, which does not return.
 */
#include "access_watch.h"

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lightblend::fuzz {
namespace {

// The fuzzer runs one input at a time on one thread.
std::vector<Watched>* watching = nullptr;
// Counts an access once for each watched allocation it touches. A new Watch starts it again from
// 0.
std::size_t accesses_seen = 0;

// `byte` counts from the buffer's own first byte, so it is negative in the padding before a
// misaligned buffer.
[[noreturn]] void report(Access access, std::uintptr_t address, std::size_t size,
                         std::size_t buffer, std::ptrdiff_t byte) {
  const bool load = access == may_read;
  std::fprintf(stderr,
               "==lightblend== %s of %zu bytes at %#zx touches byte %td of buffer %zu, which the "
               "call may not %s\n",
               load ? "load" : "store", size, static_cast<std::size_t>(address), byte, buffer,
               load ? "read" : "write");
  __sanitizer_print_stack_trace();
  std::abort();
}

void check(std::uintptr_t address, std::size_t size, Access access) {
  if (watching == nullptr) {
    return;
  }
  for (std::size_t b = 0; b < watching->size(); ++b) {
    const Watched& w = (*watching)[b];
    const auto begin = reinterpret_cast<std::uintptr_t>(w.memory.data());
    const std::uintptr_t end = begin + w.memory.size();
    // Cuts the access down to the part inside this allocation. With memory at 100 to 119, a
    // 16-byte load at 112 leaves 112 to 119 to check; an access elsewhere gives from >= to and is
    // skipped.
    const std::uintptr_t from = std::max(address, begin), to = std::min(address + size, end);
    if (from < to) {
      ++accesses_seen;
    }
    for (std::uintptr_t a = from; a < to; ++a) {
      if ((w.access[a - begin] & access) == 0) {
        report(access, address, size, b, static_cast<std::ptrdiff_t>(a - begin) - w.first_byte);
      }
    }
  }
}

}  // namespace

Watch::Watch(std::vector<Watched> watched) {
  // The list is global, so only one Watch may live at a time, and the memory its spans point to
  // must outlive it.
  watching = new std::vector<Watched>(std::move(watched));
  accesses_seen = 0;
}

Watch::~Watch() {
  delete watching;
  watching = nullptr;
}

std::size_t Watch::accesses() const { return accesses_seen; }

}  // namespace lightblend::fuzz

// The callbacks that the pixel code's instrumentation calls (see tests/fuzz/CMakeLists.txt):
// the check above, then AddressSanitizer's own.
extern "C" {
void __asan_load1(std::uintptr_t);
void __asan_load2(std::uintptr_t);
void __asan_load4(std::uintptr_t);
void __asan_load8(std::uintptr_t);
void __asan_load16(std::uintptr_t);
void __asan_loadN(std::uintptr_t, std::size_t);
void __asan_store1(std::uintptr_t);
void __asan_store2(std::uintptr_t);
void __asan_store4(std::uintptr_t);
void __asan_store8(std::uintptr_t);
void __asan_store16(std::uintptr_t);
void __asan_storeN(std::uintptr_t, std::size_t);
}

using lightblend::fuzz::check;
using lightblend::fuzz::may_read;
using lightblend::fuzz::may_write;

// check comes first so that a forbidden byte is reported with its buffer and offset even where
// AddressSanitizer would stop too.
#define LIGHTBLEND_WATCHED(kind, access, size)               \
  extern "C" void __lb_asan_##kind##size(std::uintptr_t p) { \
    check(p, size, access);                                  \
    __asan_##kind##size(p);                                  \
  }
LIGHTBLEND_WATCHED(load, may_read, 1)
LIGHTBLEND_WATCHED(load, may_read, 2)
LIGHTBLEND_WATCHED(load, may_read, 4)
LIGHTBLEND_WATCHED(load, may_read, 8)
LIGHTBLEND_WATCHED(load, may_read, 16)
LIGHTBLEND_WATCHED(store, may_write, 1)
LIGHTBLEND_WATCHED(store, may_write, 2)
LIGHTBLEND_WATCHED(store, may_write, 4)
LIGHTBLEND_WATCHED(store, may_write, 8)
LIGHTBLEND_WATCHED(store, may_write, 16)
#undef LIGHTBLEND_WATCHED

extern "C" void __lb_asan_loadN(std::uintptr_t p, std::size_t size) {
  check(p, size, may_read);
  __asan_loadN(p, size);
}

extern "C" void __lb_asan_storeN(std::uintptr_t p, std::size_t size) {
  check(p, size, may_write);
  __asan_storeN(p, size);
}
