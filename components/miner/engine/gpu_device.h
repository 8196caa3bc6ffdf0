// GpuDevice: one graphics card prepared for KawPoW mining, as the miner
// engine drives it. The OpenCL card of miner/gpu is the implementation;
// tests use scripted ones.
//
// Thread-safety: shared by the engine's GPU hashing thread (search), its
// work thread (temperature, memory_bytes) and the mining controls; every
// operation may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"

namespace solvenby {

// A nonce the card found, confirmed on the CPU, with its mix hash.
struct GpuFound {
  std::uint64_t nonce = 0;
  Hash256 mix{};
  bool operator==(const GpuFound&) const = default;
};

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;
  virtual std::string name() const = 0;
  // Degrees C; none when the card's temperature cannot be read.
  virtual std::optional<float> temperature() const = 0;
  // How many nonces one search call covers (at least 16).
  virtual std::uint64_t nonces_per_call() const = 0;
  // The card's memory; none when it did not report it.
  virtual std::optional<std::uint64_t> memory_bytes() const = 0;
  // Hashes nonces start .. start + count - 1 (count rounded up to 16) at
  // `height` against `target` (read big-endian). Nothing found, the
  // smallest winner, or the failure's text.
  virtual Result<std::optional<GpuFound>, std::string> search(const Hash256& header_hash,
                                                              std::uint64_t height,
                                                              const U256& target,
                                                              std::uint64_t start,
                                                              std::uint64_t count) = 0;
};

}  // namespace solvenby
