// Random sources for the chat's tests: one that gives the same bytes every
// time (a counter from a start value), and one that always fails.
#pragma once

#include <cstdint>
#include <span>

#include "common/random.h"

namespace solvenby::messaging::testing {

class CountingRandom final : public RandomSource {
 public:
  explicit CountingRandom(std::uint8_t start) : start_(start) {}
  bool fill(std::span<std::uint8_t> out) const override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(start_ + i);
    return true;
  }

 private:
  std::uint8_t start_;
};

class FailingRandom final : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t>) const override { return false; }
};

}  // namespace solvenby::messaging::testing
