// Checks of the DLL as the Windows loader sees it: the image, its export and import tables, the
// calling convention of every entry point and its entry notification.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api.h"
#include "checked_call.h"
#include "plugin_module.h"

namespace lightblend::test {
namespace {

// The DLL is built for the processor the tests are.
#if defined(_WIN64)
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif

const std::uint8_t* image() { return reinterpret_cast<const std::uint8_t*>(plugin_module()); }

const IMAGE_NT_HEADERS& nt_headers() {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image());
  return *reinterpret_cast<const IMAGE_NT_HEADERS*>(image() + dos->e_lfanew);
}

const IMAGE_DATA_DIRECTORY& directory(int entry) {
  return nt_headers().OptionalHeader.DataDirectory[entry];
}

const IMAGE_SECTION_HEADER* section_of(std::uint32_t rva) {
  const IMAGE_NT_HEADERS& nt = nt_headers();
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&nt);
  for (int i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section) {
    if (rva >= section->VirtualAddress &&
        rva < section->VirtualAddress + section->Misc.VirtualSize) {
      return section;
    }
  }
  return nullptr;
}

const std::map<std::string, WORD> kExports = {
    {"get_blend_func_count", 1},
    {"get_blend_func_key", 2},
    {"get_blend_func_name", 3},
    {"blend", 4},
    {"merge", 5},
};

TEST(Module, IsADllForThisProcessor) {
  const IMAGE_NT_HEADERS& nt = nt_headers();
  EXPECT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, kMachine);
  EXPECT_EQ(nt.OptionalHeader.Magic, kOptionalHeaderMagic);
  EXPECT_TRUE(nt.FileHeader.Characteristics & IMAGE_FILE_DLL);
}

// Exactly five code exports under plain names and ordinals 1 to 5: no DllMain, no decorated
// names, no data.
TEST(Module, ExportsExactlyTheFiveEntryPoints) {
  const IMAGE_DATA_DIRECTORY& dir = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(dir.Size, 0u);
  const auto& exports =
      *reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image() + dir.VirtualAddress);
  EXPECT_EQ(exports.Base, 1u);
  ASSERT_EQ(exports.NumberOfFunctions, 5u);
  ASSERT_EQ(exports.NumberOfNames, 5u);
  const auto* names = reinterpret_cast<const DWORD*>(image() + exports.AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(image() + exports.AddressOfNameOrdinals);
  const auto* functions = reinterpret_cast<const DWORD*>(image() + exports.AddressOfFunctions);

  std::map<std::string, WORD> found;
  for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
    const std::string name = reinterpret_cast<const char*>(image() + names[i]);
    found[name] = static_cast<WORD>(ordinals[i] + exports.Base);
    const DWORD rva = functions[ordinals[i]];
    const bool forwarder = rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size;
    EXPECT_FALSE(forwarder) << name;
    const IMAGE_SECTION_HEADER* section = section_of(rva);
    ASSERT_NE(section, nullptr) << name;
    EXPECT_TRUE(section->Characteristics & IMAGE_SCN_MEM_EXECUTE) << name << " is not code";
  }
  EXPECT_EQ(found, kExports);
}

TEST(Module, EntryPointsFoundByNameAndOrdinalAreTheSame) {
  for (const auto& [name, ordinal] : kExports) {
    SCOPED_TRACE(name);
    FARPROC by_name = GetProcAddress(plugin_module(), name.c_str());
    FARPROC by_ordinal = GetProcAddress(plugin_module(), MAKEINTRESOURCEA(ordinal));
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name, by_ordinal);
  }
  EXPECT_EQ(GetProcAddress(plugin_module(), "DllMain"), nullptr);
  EXPECT_EQ(GetProcAddress(plugin_module(), "_blend@32"), nullptr);
  EXPECT_EQ(GetProcAddress(plugin_module(), MAKEINTRESOURCEA(6)), nullptr);
}

// Loading needs nothing beyond the system's own kernel library, and runs no code but the entry
// notification.
TEST(Module, ImportsFromKernel32Alone) {
  const IMAGE_DATA_DIRECTORY& dir = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  std::vector<std::string> libraries;
  if (dir.Size != 0) {
    const auto* entry =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image() + dir.VirtualAddress);
    for (; entry->Name != 0; ++entry) {
      libraries.emplace_back(reinterpret_cast<const char*>(image() + entry->Name));
    }
  }
  for (const std::string& library : libraries) {
    EXPECT_EQ(_stricmp(library.c_str(), "KERNEL32.dll"), 0) << library;
  }
  EXPECT_EQ(directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u);
  EXPECT_EQ(directory(IMAGE_DIRECTORY_ENTRY_TLS).Size, 0u);
}

struct Call {
  const void* fn;
  std::vector<Argument> args;
};

// Calls through the thunk at each stack alignment a caller may leave and checks the stack and
// the callee-saved registers afterwards; after_call(result) checks what the call itself did.
template <class AfterCall>
void call_at_every_alignment(const Call& call, AfterCall after_call) {
  for (const std::uint32_t alignment : stack_alignments()) {
    SCOPED_TRACE(::testing::Message() << "stack pointer mod 32 = " << alignment);
    const CheckedCall checked = call_checked(call.fn, call.args, alignment);
    EXPECT_EQ(checked.stack_pointer_mod32, alignment);
    EXPECT_EQ(checked.broken, "") << "not preserved";
    after_call(checked.result);
  }
}

const void* as_code(auto fn) { return reinterpret_cast<const void*>(fn); }

// A 32-bit result fills only the low half of a 64-bit return register.
auto returns_integer(std::uint32_t expected) {
  return
      [expected](std::uint64_t result) { EXPECT_EQ(static_cast<std::uint32_t>(result), expected); };
}

auto returns_pointer(const void* expected) {
  return [expected](std::uint64_t result) {
    EXPECT_EQ(result, reinterpret_cast<std::uintptr_t>(expected));
  };
}

TEST(CallingConvention, CatalogueQueries) {
  call_at_every_alignment(
      {as_code(api().get_blend_func_count), {}},
      returns_integer(static_cast<std::uint32_t>(api().get_blend_func_count())));
  call_at_every_alignment({as_code(api().get_blend_func_key), {integer(1)}},
                          returns_pointer(api().get_blend_func_key(1)));
  call_at_every_alignment({as_code(api().get_blend_func_key), {integer(256)}},
                          returns_pointer(nullptr));
  call_at_every_alignment({as_code(api().get_blend_func_name), {integer(7)}},
                          returns_pointer(api().get_blend_func_name(7)));
}

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& pattern, int times) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < times; ++i) {
    bytes.insert(bytes.end(), pattern.begin(), pattern.end());
  }
  return bytes;
}

// The pixel operations keep SSE and AVX values on the stack; at any alignment a caller may leave
// they must still give the right bytes, and on 32-bit Windows remove exactly 32 and 44 bytes.
// The runs are long enough for the vector paths.
TEST(CallingConvention, PixelOperationsAtEveryStackAlignment) {
  constexpr int kRepeats = 32;  // pairs of pixels
  const auto top = repeated({200, 128, 0, 5, 255, 64, 128, 7}, kRepeats);
  const auto base = repeated({100, 50, 200, 77, 10, 20, 30, 99}, kRepeats);
  const auto top_alpha = repeated({128, 200}, kRepeats);
  const std::uint8_t base_alpha = 200;
  std::vector<std::uint8_t> out = base;
  const auto leaves_out_as = [&](std::vector<std::uint8_t> expected) {
    return [&, expected](std::uint64_t) {
      EXPECT_EQ(out, expected);
      out = base;
    };
  };
  call_at_every_alignment(
      {as_code(api().blend),
       {pointer(out.data()), pointer(top.data()), pointer(top_alpha.data()), integer(4), integer(0),
        integer(3), integer(2 * kRepeats), integer(LIGHTBLEND_PIN_LIGHT)}},
      leaves_out_as(repeated({122, 50, 100, 77, 132, 20, 30, 99}, kRepeats)));
  call_at_every_alignment(
      {as_code(api().merge),
       {pointer(out.data()), pointer(top.data()), pointer(base.data()), pointer(top_alpha.data()),
        pointer(&base_alpha), integer(4), integer(1), integer(0), integer(3), integer(2 * kRepeats),
        integer(LIGHTBLEND_LINEAR_LIGHT)}},
      leaves_out_as(repeated({176, 59, 88, 227, 212, 15, 47, 243}, kRepeats)));
}

// The loader's entry notification is the image's entry point; it accepts every reason code.
TEST(CallingConvention, EntryNotificationReturnsTrueForEveryReason) {
  const void* entry = image() + nt_headers().OptionalHeader.AddressOfEntryPoint;
  for (const std::uint32_t reason :
       {std::uint32_t{DLL_PROCESS_ATTACH}, std::uint32_t{DLL_THREAD_ATTACH},
        std::uint32_t{DLL_THREAD_DETACH}, std::uint32_t{DLL_PROCESS_DETACH}, 77u}) {
    SCOPED_TRACE(reason);
    call_at_every_alignment(
        {entry, {pointer(image()), integer(static_cast<std::int32_t>(reason)), pointer(nullptr)}},
        returns_integer(TRUE));
  }
}

}  // namespace
}  // namespace lightblend::test
