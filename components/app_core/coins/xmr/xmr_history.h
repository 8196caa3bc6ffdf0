// The rows of the Monero history: one per payment of this wallet (the
// outputs it spent, grouped by the spending transaction) and one per
// received transaction that is not the change of such a payment, with its
// confirmations and its state, newest first.
//
// Pure: works on copies the caller holds under the state lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/coins/xmr/xmr_store.h"
#include "xmr/scan/scan_state.h"

namespace solvenby::app {

inline constexpr std::uint64_t kXmrBlockSeconds = 120;
inline constexpr std::uint64_t kXmrConfirmationsNeeded = 10;
inline constexpr std::uint64_t kXmrRewardConfirmationsNeeded = 60;

struct XmrHistoryItem {
  std::string txid;
  bool outgoing = false;
  std::string amount;
  std::optional<std::string> fee;
  bool at_most = false;  // the amount is an upper bound
  std::optional<std::uint64_t> height;
  std::uint64_t confirmations = 0;
  std::uint64_t needed = kXmrConfirmationsNeeded;
  std::string state;  // "pending", "confirming", "locked", "done"
  bool miner = false;
  std::optional<std::uint64_t> unlock_block;
  std::optional<std::uint64_t> unlock_time;
  // A payment of this wallet: when it was sent. Else the block's estimated
  // Unix time (the tip's for one not in a block).
  std::optional<std::uint64_t> about_time;
  // about_time is when this wallet sent it: a time known, not estimated.
  bool sent_time = false;
  bool operator==(const XmrHistoryItem&) const = default;
};

// Pending payments first, then by height (highest first), the latest
// pending mark, and the hash; at most `limit` rows.
std::vector<XmrHistoryItem> xmr_history_rows(const xmr::ScanState& scan, const std::vector<XmrSentRecord>& sends,
                                             std::uint32_t limit);

}  // namespace solvenby::app
