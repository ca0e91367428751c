// Expected values, one per mode in the catalogue's order. A table that lacks a mode's values fails
// the test that reads it, so a new mode's expected values cannot be forgotten.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "api.h"

namespace lightblend::test {

template <class T>
class PerMode {
 public:
  PerMode(std::initializer_list<T> values) : values_(values) {}

  // Fails the test unless there is a value for every mode of the catalogue.
  bool covers_the_catalogue() const {
    EXPECT_EQ(values_.size(), catalogue_modes().size()) << "expected values for every mode";
    return values_.size() == catalogue_modes().size();
  }
  const T& operator[](std::int32_t mode) const {
    return values_.at(static_cast<std::size_t>(mode));
  }

 private:
  std::vector<T> values_;
};

}  // namespace lightblend::test
