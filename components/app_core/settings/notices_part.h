// NoticesPart: what the payment events and safety notices already told of
// an open wallet, so that none is given twice in one session.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app_core/session/wallet_part.h"

namespace solvenby::app {

struct NoticesPart final : WalletPart {
  static constexpr WalletPartSlot kSlot = WalletPartSlot::notices;

  // Unix time at which an announced loosening of the safety settings takes
  // effect (the one last notified).
  std::optional<std::uint64_t> pending_loosening;
  std::set<std::string> seen_payments;   // transaction id texts already looked at
  bool events_primed = false;            // the payment events have run once
  std::set<std::string> ready_notified;  // scheduled sends notified as ready
  bool pause_notified = false;           // the "sending is paused" notice was given
};

}  // namespace solvenby::app
