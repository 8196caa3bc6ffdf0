// The two window sums with which the spending-safety rules total what was
// already sent in the last 24 hours, and the text of a failed file operation
// for SafetyError::Io.
//
// Both sums walk the first list, then the second, in stored order, counting
// an entry only when its time is strictly after the cut-off; scheduled sends
// count from their creation. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace solvenby::safety {

struct Spend {
  std::uint64_t id = 0;
  std::int64_t time = 0;
  std::uint64_t amount = 0;  // SLVB base units
  std::string to;
  bool known = false;
};

struct ScheduledSend {
  std::uint64_t id = 0;
  std::string address;
  std::uint64_t amount = 0;  // SLVB base units
  std::int64_t created_at = 0;
  std::int64_t ready_at = 0;
};

struct UsdSpend {
  std::uint64_t id = 0;
  std::int64_t time = 0;
  std::uint64_t value = 0;  // millionths of a dollar
  std::string to;
  bool known = false;
};

struct UsdScheduledSend {
  std::uint64_t id = 0;
  std::string asset;
  std::string address;
  std::uint64_t amount_units = 0;
  std::uint64_t value = 0;  // millionths of a dollar
  std::int64_t created_at = 0;
  std::int64_t ready_at = 0;
};

// The total after the cut-off; nothing when it does not fit in 64 bits,
// which the rules treat as a full window.
std::optional<std::uint64_t> sum_after(std::span<const Spend> spends,
                                       std::span<const ScheduledSend> scheduled,
                                       std::int64_t cutoff);

// The start total plus the values after the cut-off, held at 2^64 - 1
// instead of overflowing.
std::uint64_t sum_in_window(std::uint64_t start, std::span<const UsdSpend> spends,
                            std::span<const UsdScheduledSend> scheduled, std::int64_t cutoff);

// The standard description of a failed read, write or rename of the safety
// file, as SafetyError::Io carries it.
std::string io_error_text(const std::error_code& error);

}  // namespace solvenby::safety
