// Memory whose size comes from a file: asked for, never assumed, so that a refusal is a Status
// and not the end of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "status.h"

namespace lightblend::image {

// Bytes from the library's one allocator (allocation.cpp), freed with it.
std::uint8_t* allocate_bytes(std::size_t size);
void free_bytes(void* bytes);

class Buffer {
 public:
  Buffer() = default;
  Buffer(Buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { free_bytes(data_); }

  // `size` bytes, uninitialised; any bytes held before are freed.
  Status allocate(std::uint64_t size) {
    free_bytes(std::exchange(data_, nullptr));
    size_ = 0;
    if (size > SIZE_MAX) {
      return out_of_memory();
    }
    // One byte for an empty buffer, so that its address is real.
    data_ = allocate_bytes(size > 0 ? static_cast<std::size_t>(size) : 1);
    if (data_ == nullptr) {
      return out_of_memory();
    }
    size_ = static_cast<std::size_t>(size);
    return {};
  }
  Status allocate_zeroed(std::uint64_t size);
  Status assign(std::span<const std::uint8_t> bytes);

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {data_, size_}; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  // The bytes for a caller who frees them with free_bytes; the buffer is empty afterwards.
  std::uint8_t* release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }
  // Keeps the first `size` bytes only; the memory stays as it is.
  void shrink(std::size_t size) { size_ = size < size_ ? size : size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace lightblend::image
