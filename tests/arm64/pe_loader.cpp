/*
 * Loads a PE32+ ARM64 DLL into this process and hands out the addresses of its exports. The
 * constructor does the whole load: it checks the headers in the file's bytes, then fills a
 * writable mapping, relocates it, sets the page protections and calls the entry point. That order
 * matters, since relocation writes to pages that may end up read-only, and the entry point runs
 * code that needs both steps done. Later lookups read the mapped image alone, and the addresses
 * they return last only as long as the PeModule.
 */
#include "pe_loader.h"

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace lightblend::test {
namespace {

// Offsets and values of the PE format (PE32+).
constexpr std::uint16_t kArm64 = 0xAA64;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr int kExportDirectory = 0, kImportDirectory = 1, kRelocationDirectory = 5;
constexpr std::uint32_t kExecute = 0x20000000, kWrite = 0x80000000;
constexpr int kRelocationAbsolute = 0, kRelocationDir64 = 10;

template <class T>
T read(const std::uint8_t* p) {
  // Copied rather than dereferenced, because a field may lie at an address not aligned for T. The
  // bytes are taken in the host's order, so the host must be little-endian like the format.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw std::runtime_error(path + ": " + why);
}

}  // namespace

PeModule::PeModule(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') {
    fail(path, "not a PE image");
  }
  // The size check above covers the four bytes read here, 0x3C to 0x3F.
  const std::uint8_t* pe = file.data() + read<std::uint32_t>(&file[0x3C]);
  if (pe + 24 > file.data() + file.size() || std::memcmp(pe, "PE\0\0", 4) != 0) {
    fail(path, "no PE header");
  }
  const std::uint8_t* coff = pe + 4;
  if (read<std::uint16_t>(coff) != kArm64) {
    fail(path, "not ARM64 code");
  }
  const auto sections = read<std::uint16_t>(coff + 2);
  const std::uint8_t* optional = coff + 20;
  if (read<std::uint16_t>(optional) != kPe32Plus) {
    fail(path, "not a PE32+ image");
  }
  const auto entry = read<std::uint32_t>(optional + 16);
  const auto preferred_base = read<std::uint64_t>(optional + 24);
  size_ = read<std::uint32_t>(optional + 56);
  const auto header_bytes = read<std::uint32_t>(optional + 60);
  // Directory entries are eight bytes, an address relative to the image and a size: entry 5 lies
  // at 112 + 40 = 152.
  const auto directory = [&](int entry_index) {
    const std::uint8_t* d = optional + 112 + 8 * entry_index;
    return std::pair{read<std::uint32_t>(d), read<std::uint32_t>(d + 4)};
  };
  if (directory(kImportDirectory).second != 0) {
    fail(path, "the DLL imports from other modules");
  }

  // Anonymous pages start as zeros, which the parts of sections with no bytes in the file rely on.
  void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    fail(path, "no memory for the image");
  }
  image_ = static_cast<std::uint8_t*>(mapped);
  std::memcpy(image_, file.data(), header_bytes);
  const std::uint8_t* section = optional + read<std::uint16_t>(coff + 16);
  for (int i = 0; i < sections; ++i, section += 40) {
    const auto virtual_size = read<std::uint32_t>(section + 8);
    const auto address = read<std::uint32_t>(section + 12);
    const auto raw_size = read<std::uint32_t>(section + 16);
    const auto raw_offset = read<std::uint32_t>(section + 20);
    // File data can be padded past the section's size, or fall short of it: sizes 0x3000 virtual
    // and 0x200 raw copy 0x200 bytes and leave 0x2E00 zeros.
    const auto copied = std::min(raw_size, virtual_size);
    if (address + virtual_size > size_ || raw_offset + copied > file.size()) {
      fail(path, "a section lies outside the image");
    }
    std::memcpy(image_ + address, file.data() + raw_offset, copied);
  }

  // Every 64-bit address in the image is moved by how far the image lies from its preferred base.
  const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(image_) - preferred_base;
  const auto [relocations, relocation_bytes] = directory(kRelocationDirectory);
  // A block is an eight-byte header, then two-byte entries; its size counts the header.
  for (std::uint32_t block = 0; block < relocation_bytes;) {
    const auto page = read<std::uint32_t>(image_ + relocations + block);
    const auto block_bytes = read<std::uint32_t>(image_ + relocations + block + 4);
    for (std::uint32_t at = 8; at < block_bytes; at += 2) {
      const auto relocation = read<std::uint16_t>(image_ + relocations + block + at);
      // The low 12 bits are an offset in the page, the top four the type: 0xA018 on page 0x3000 is
      // type 10 at 0x3018. Type 0 is padding and changes nothing.
      std::uint8_t* target = image_ + page + (relocation & 0xFFF);
      if (relocation >> 12 == kRelocationDir64) {
        // Unsigned wraparound makes this right for an image below its preferred base too.
        const std::uint64_t moved = read<std::uint64_t>(target) + delta;
        std::memcpy(target, &moved, 8);
      } else if (relocation >> 12 != kRelocationAbsolute) {
        fail(path, "a base relocation of type " + std::to_string(relocation >> 12));
      }
    }
    block += block_bytes;
  }

  // Each section's protection, once it is written; then the code is made visible to the
  // instruction stream.
  section = optional + read<std::uint16_t>(coff + 16);
  for (int i = 0; i < sections; ++i, section += 40) {
    const auto address = read<std::uint32_t>(section + 12);
    const auto flags = read<std::uint32_t>(section + 36);
    const int protection = PROT_READ | ((flags & kExecute) != 0 ? PROT_EXEC : 0) |
                           ((flags & kWrite) != 0 ? PROT_WRITE : 0);
    // mprotect needs a page-aligned start, so a section not aligned to the host's page size ends
    // the load here.
    if (mprotect(image_ + address, read<std::uint32_t>(section + 8), protection) != 0) {
      fail(path, "a section's protection cannot be set");
    }
  }
  __builtin___clear_cache(reinterpret_cast<char*>(image_), reinterpret_cast<char*>(image_ + size_));

  using DllMain = int (*)(void* instance, std::uint32_t reason, void* reserved);
  constexpr std::uint32_t kProcessAttach = 1;
  // An entry address of 0 means the DLL has no entry point to call.
  if (entry != 0 &&
      reinterpret_cast<DllMain>(image_ + entry)(image_, kProcessAttach, nullptr) == 0) {
    fail(path, "the entry point refused to load");
  }
}

PeModule::~PeModule() {
  if (image_ != nullptr) {
    munmap(image_, size_);
  }
}

void* PeModule::export_named(const std::string& name) const {
  // The headers were copied to the image's start, so the same offsets work here as in the file.
  const std::uint8_t* optional = image_ + read<std::uint32_t>(image_ + 0x3C) + 24;
  const auto exports = read<std::uint32_t>(optional + 112 + 8 * kExportDirectory);
  const std::uint8_t* table = image_ + exports;
  const auto names = read<std::uint32_t>(table + 24);
  const std::uint8_t* functions = image_ + read<std::uint32_t>(table + 28);
  const std::uint8_t* name_addresses = image_ + read<std::uint32_t>(table + 32);
  const std::uint8_t* ordinals = image_ + read<std::uint32_t>(table + 36);
  for (std::uint32_t i = 0; exports != 0 && i < names; ++i) {
    const char* exported =
        reinterpret_cast<const char*>(image_) + read<std::uint32_t>(name_addresses + 4 * i);
    if (name == exported) {
      // Names and ordinals run in parallel, and the ordinal indexes the function table directly:
      // if name 2 has ordinal 5, its address is at byte 20 of that table.
      const auto ordinal = read<std::uint16_t>(ordinals + 2 * i);
      return image_ + read<std::uint32_t>(functions + 4 * ordinal);
    }
  }
  throw std::runtime_error("the DLL exports no " + name);
}

}  // namespace lightblend::test
