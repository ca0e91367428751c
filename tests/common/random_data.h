// Random bytes for the tests and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace lightblend::test {

inline std::vector<std::uint8_t> random_bytes(std::mt19937& random, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// Runs of 0 and 255 with soft edges between them, like the mask or alpha of a painted layer.
inline std::vector<std::uint8_t> layer_like_plane(std::mt19937& random, std::size_t n) {
  std::vector<std::uint8_t> plane(n);
  std::size_t i = 0;
  std::uint8_t level = 0;
  while (i < n) {
    const std::size_t flat = 20 + random() % 180;
    for (std::size_t j = 0; j < flat && i < n; ++j) {
      plane[i++] = level;
    }
    const std::uint8_t next = level == 0 ? 255 : 0;
    for (int step = 1; step <= 8 && i < n; ++step) {
      plane[i++] = static_cast<std::uint8_t>(level + (next - level) * step / 9);
    }
    level = next;
  }
  return plane;
}

}  // namespace lightblend::test
