// Memory that faults when touched where it must not be: an inaccessible page, and buffers whose
// first byte follows, or whose last byte precedes, an inaccessible page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lightblend::test {

class GuardedPages {
 public:
  // At least `accessible_bytes` of readable and writable memory, whole pages, with an
  // inaccessible page on either side.
  explicit GuardedPages(std::size_t accessible_bytes) {
    page_ = page_size();
    accessible_ = (accessible_bytes + page_ - 1) / page_ * page_;
    total_ = accessible_ + 2 * page_;
    base_ = static_cast<std::uint8_t*>(reserve(total_));
    if (accessible_ > 0) {
      make_accessible(base_ + page_, accessible_);
    }
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  ~GuardedPages() { release(base_, total_); }

  // A pointer into a page on which any read or write faults.
  std::uint8_t* inaccessible() const { return base_; }
  // `size` bytes that end at the last accessible byte: one more byte faults.
  std::uint8_t* ending_at_guard(std::size_t size) const {
    return base_ + page_ + accessible_ - size;
  }
  // `size` bytes that start at the first accessible byte: the byte before faults.
  std::uint8_t* starting_at_guard() const { return base_ + page_; }

 private:
#if defined(_WIN32)
  static std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static void* reserve(std::size_t bytes) {
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (p == nullptr) std::abort();
    return p;
  }
  static void make_accessible(std::uint8_t* p, std::size_t bytes) {
    DWORD old = 0;
    if (!VirtualProtect(p, bytes, PAGE_READWRITE, &old)) std::abort();
  }
  static void release(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }
#else
  static std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  static void* reserve(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    return p;
  }
  static void make_accessible(std::uint8_t* p, std::size_t bytes) {
    if (mprotect(p, bytes, PROT_READ | PROT_WRITE) != 0) std::abort();
  }
  static void release(void* p, std::size_t bytes) { munmap(p, bytes); }
#endif

  std::size_t page_ = 0;
  std::size_t accessible_ = 0;
  std::size_t total_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace lightblend::test
