/*
 * Totals spends and scheduled sends after a cut-off in two ways that differ on overflow: one sum
 * gives up and returns nothing, the other stays at the 64-bit maximum.
 */
#include "wallet_core/safety/safety_window.h"

#include <limits>

namespace solvenby::safety {

std::optional<std::uint64_t> sum_after(std::span<const Spend> spends,
                                       std::span<const ScheduledSend> scheduled,
                                       std::int64_t cutoff) {
  std::uint64_t total = 0;
  auto add = [&total](std::uint64_t v) {
    // Compares with the room left, because total + v would already have wrapped by the time it was
    // tested.
    if (v > std::numeric_limits<std::uint64_t>::max() - total) return false;
    total += v;
    return true;
  };
  for (const Spend& s : spends)
    if (s.time > cutoff && !add(s.amount)) return std::nullopt;
  for (const ScheduledSend& s : scheduled)
    if (s.created_at > cutoff && !add(s.amount)) return std::nullopt;
  return total;
}

std::uint64_t sum_in_window(std::uint64_t start, std::span<const UsdSpend> spends,
                            std::span<const UsdScheduledSend> scheduled, std::int64_t cutoff) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = start;
  // Once total reaches kMax the room left is 0, so later values leave it there.
  auto add = [&total](std::uint64_t v) { total = v > kMax - total ? kMax : total + v; };
  for (const UsdSpend& s : spends)
    if (s.time > cutoff) add(s.value);
  for (const UsdScheduledSend& s : scheduled)
    if (s.created_at > cutoff) add(s.value);
  return total;
}

std::string io_error_text(const std::error_code& error) {
  return error.message();
}

}  // namespace solvenby::safety
