// Random bytes for the tests and the benchmark, the same on every compiler and word size:
// std::mt19937 is one sequence everywhere, where the distributions of <random> need not be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace lightblend::test {

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}

  std::uint32_t operator()() { return engine_(); }
  std::uint32_t below(std::uint32_t bound) { return engine_() % bound; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(engine_()); }

  std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> filled(n);
    for (auto& b : filled) {
      b = byte();
    }
    return filled;
  }

  // An alpha or mask byte as hosts have them: mostly 0 or 255, anything now and then; or any
  // byte, when not `typical`.
  std::uint8_t plane_byte(bool typical) {
    const std::uint8_t r = byte();
    if (!typical) {
      return r;
    }
    return r < 100 ? 0 : r < 220 ? 255 : r;
  }

  std::vector<std::uint8_t> coverages(std::size_t n) {
    std::vector<std::uint8_t> filled(n);
    for (auto& b : filled) {
      b = plane_byte(true);
    }
    return filled;
  }

  // Runs of 0 and 255 with soft edges between them, like the mask or alpha of a painted layer.
  std::vector<std::uint8_t> layer_like(std::size_t n) {
    std::vector<std::uint8_t> plane(n);
    std::size_t i = 0;
    std::uint8_t level = 0;
    while (i < n) {
      const std::size_t flat = 20 + engine_() % 180;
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

 private:
  std::mt19937 engine_;
};

}  // namespace lightblend::test
