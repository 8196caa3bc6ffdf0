// A random source for tests that gives the same bytes for the same seed:
// each fill is the ChaCha20 stream under the seed's key with the next call
// number as nonce, so a run that asks in the same order gets the same
// bytes. A source can be told to fail from a given call on.
#pragma once

#include <sodium.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <span>

#include "common/random.h"

namespace solvenby::xmr_tx::testing {

class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed, std::uint64_t fail_from = std::numeric_limits<std::uint64_t>::max())
      : fail_from_(fail_from) {
    for (int i = 0; i < 8; ++i) key_[i] = static_cast<std::uint8_t>(seed >> (8 * i));
  }
  bool fill(std::span<std::uint8_t> out) const override {
    const std::uint64_t n = calls_.fetch_add(1);
    if (n >= fail_from_) return false;
    std::array<std::uint8_t, crypto_stream_chacha20_NONCEBYTES> nonce{};
    for (int i = 0; i < 8; ++i) nonce[i] = static_cast<std::uint8_t>(n >> (8 * i));
    crypto_stream_chacha20(out.data(), out.size(), nonce.data(), key_.data());
    return true;
  }
  std::uint64_t calls() const { return calls_.load(); }

 private:
  std::array<std::uint8_t, crypto_stream_chacha20_KEYBYTES> key_{};
  std::uint64_t fail_from_;
  mutable std::atomic<std::uint64_t> calls_{0};
};

}  // namespace solvenby::xmr_tx::testing
