// PowError: why a proof-of-work engine could not give an answer.
//
// message() gives the fixed sentence of each kind, with its carried values.
#pragma once

#include <cstdint>
#include <string>

namespace solvenby::pow_algos {

// The last KawPoW epoch the engine handles: later epochs would need more
// than 2^31 dataset items.
inline constexpr std::uint64_t kKawpowLastEpoch = 32639;

struct PowError {
  enum class Kind { RandomX, HeightTooHigh, EpochAllocFailed, EpochTooHigh, WrongEpoch };

  Kind kind = Kind::RandomX;
  std::string text;          // RandomX: the reason
  std::uint64_t height = 0;  // HeightTooHigh, WrongEpoch
  std::uint64_t epoch = 0;   // EpochAllocFailed, EpochTooHigh, WrongEpoch

  static PowError randomx(std::string reason) { return {Kind::RandomX, std::move(reason), 0, 0}; }
  static PowError height_too_high(std::uint64_t h) { return {Kind::HeightTooHigh, {}, h, 0}; }
  static PowError epoch_alloc_failed(std::uint64_t e) { return {Kind::EpochAllocFailed, {}, 0, e}; }
  static PowError epoch_too_high(std::uint64_t e) { return {Kind::EpochTooHigh, {}, 0, e}; }
  static PowError wrong_epoch(std::uint64_t h, std::uint64_t e) {
    return {Kind::WrongEpoch, {}, h, e};
  }

  std::string message() const;
  bool operator==(const PowError&) const = default;
};

// The reasons carried by PowError::Kind::RandomX.
inline constexpr const char* kRandomxCacheAllocFailed = "the cache couldn't be allocated";
inline constexpr const char* kRandomxDatasetAllocFailed = "the 2 GB dataset couldn't be allocated";
inline constexpr const char* kRandomxVmFailed = "the VM couldn't be created";

}  // namespace solvenby::pow_algos
