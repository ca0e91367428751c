// 64-bit Windows finds its way out of a function through the function's unwind data: a host's
// exception handler, a crash reporter and a debugger all rely on it. Here a fault inside the DLL
// is unwound frame by frame to the thunk that called it, and execution resumes there as if the
// call had returned; the thunk then finds every callee-saved register restored, which holds
// only if each frame's unwind data says truly where it saved them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "api.h"
#include "checked_call.h"
#include "plugin_module.h"

namespace lightblend::test {
namespace {

struct ModuleRange {
  DWORD64 start, end;
  bool contains(DWORD64 address) const { return address >= start && address < end; }
};

ModuleRange dll_range() {
  const auto* image = reinterpret_cast<const std::uint8_t*>(plugin_module());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const auto start = reinterpret_cast<DWORD64>(image);
  return {start, start + nt->OptionalHeader.SizeOfImage};
}

int faults_unwound = 0;

// Unwinds the faulting context until it leaves the DLL, as the system's dispatcher would, and
// continues there. A function without unwind data is taken to be a leaf, whose return address
// is on top of the stack: a wrong guess lands far from the thunk.
LONG CALLBACK unwind_out_of_the_dll(EXCEPTION_POINTERS* exception) {
  const ModuleRange dll = dll_range();
  CONTEXT context = *exception->ContextRecord;
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      !dll.contains(context.Rip)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  for (int frames = 0; dll.contains(context.Rip); ++frames) {
    if (frames == 64) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
    DWORD64 image_base = 0;
    RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (function == nullptr) {
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 establisher_frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                     &establisher_frame, nullptr);
  }
  ++faults_unwound;
  *exception->ContextRecord = context;
  return EXCEPTION_CONTINUE_EXECUTION;
}

class Unwinding : public ::testing::Test {
 protected:
  void SetUp() override {
    faults_unwound = 0;
    handler_ = AddVectoredExceptionHandler(1, unwind_out_of_the_dll);
    ASSERT_NE(handler_, nullptr);
    // A page that faults on every access.
    no_access_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    ASSERT_NE(no_access_, nullptr);
  }
  void TearDown() override {
    RemoveVectoredExceptionHandler(handler_);
    VirtualFree(no_access_, 0, MEM_RELEASE);
  }

  void* handler_ = nullptr;
  std::uint8_t* no_access_ = nullptr;
};

// Faults on each path: a grey run short enough for the reference's loop, long runs for the
// vector paths, a layout only the reference takes, and a merge that faults on its output.
TEST_F(Unwinding, AFaultInsideTheDllUnwindsToTheCaller) {
  std::vector<std::uint8_t> pixels(4096, 100);
  const std::uint8_t alpha = 200;
  struct Case {
    const char* what;
    const void* fn;
    std::vector<Argument> args;
  };
  const std::uint8_t* readable = pixels.data();
  const Case cases[] = {
      {"blend, grey, 3 pixels",
       reinterpret_cast<const void*>(api().blend),
       {pointer(no_access_), pointer(readable), pointer(&alpha), integer(1), integer(0), integer(1),
        integer(3), integer(kVivid)}},
      {"blend, colour, 1000 pixels",
       reinterpret_cast<const void*>(api().blend),
       {pointer(pixels.data()), pointer(no_access_), pointer(&alpha), integer(4), integer(0),
        integer(3), integer(1000), integer(kLinear)}},
      {"blend, grey at stride 2",
       reinterpret_cast<const void*>(api().blend),
       {pointer(no_access_), pointer(readable), pointer(&alpha), integer(2), integer(0), integer(1),
        integer(1000), integer(kPin)}},
      {"merge, colour, 1000 pixels",
       reinterpret_cast<const void*>(api().merge),
       {pointer(no_access_), pointer(readable), pointer(readable), pointer(&alpha), pointer(&alpha),
        integer(4), integer(0), integer(0), integer(3), integer(1000), integer(kVivid)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    faults_unwound = 0;
    const CheckedCall checked = call_checked(c.fn, c.args, 0);
    EXPECT_EQ(faults_unwound, 1);
    EXPECT_EQ(checked.broken, "") << "not restored by unwinding";
  }
}

}  // namespace
}  // namespace lightblend::test
