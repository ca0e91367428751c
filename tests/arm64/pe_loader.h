// A loader for a Windows on ARM DLL in a Linux aarch64 process, for the tests of the ARM64 DLL
// under qemu-aarch64 (Debian's Wine for arm64 does not run under qemu-user). It does what the
// Windows loader does for a DLL that imports nothing: maps the image's sections, applies its
// base relocations, calls its entry point, and finds its exports by name. The DLL's code follows
// the Windows ARM64 calling convention, which for the entry points' integer and pointer arguments
// is the one Linux uses; it leaves x18 alone, which Windows reserves and Linux code may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lightblend::test {

class PeModule {
 public:
  // Loads the DLL at `path`; throws std::runtime_error saying why it cannot, a DLL with imports
  // or of another processor among the reasons.
  explicit PeModule(const std::string& path);
  ~PeModule();
  PeModule(const PeModule&) = delete;
  PeModule& operator=(const PeModule&) = delete;

  // The address of the export of that name; throws if there is none.
  void* export_named(const std::string& name) const;

 private:
  std::uint8_t* image_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace lightblend::test
