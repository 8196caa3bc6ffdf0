// Legs for tests that see the same two locks on every observation (until
// told to see others) and answer every action with success, counting what
// they were asked.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app_core/swaps/swap_machine.h"

namespace solvenby::swaps_testing {

class FixedLegs : public swaps::LegActions {
 public:
  FixedLegs(swaps::LockView own, swaps::LockView other, swaps::SwapHeights heights = {},
            bool secret = false)
      : own_(own), other_(other), heights_(heights), secret_(secret) {}

  int actions = 0;
  int observed = 0;

  // The locks every later observation sees (a chain that moved on, or
  // took a block back).
  void see(swaps::LockView own, swaps::LockView other) {
    own_ = own;
    other_ = other;
  }

  MessageOr<swaps::SwapStatus> observe(swaps::SwapRecord& r) override {
    ++observed;
    std::optional<Secret> s;
    if (secret_) s.emplace(Bytes(32, 0x42));
    return swaps::assemble_status(r, heights_, own_, other_, std::move(s));
  }
  MessageOr<void> send_lock(swaps::SwapRecord& r) override {
    ++actions;
    r.our_lock_txid = std::string(64, '1');
    return {};
  }
  MessageOr<void> claim_or_refund(swaps::SwapRecord& r, const swaps::SwapStatus&, const Secret* key) override {
    ++actions;
    r.spend = swaps::PendingSpend{key != nullptr, "cc", 0, std::nullopt, std::nullopt};
    return {};
  }
  void rebroadcast_own_lock(swaps::SwapRecord&, const swaps::SwapStatus&) override {}
  MessageOr<void> follow_up_spend(swaps::SwapRecord&, const swaps::SwapStatus&) override {
    return {};
  }

 private:
  swaps::LockView own_, other_;
  swaps::SwapHeights heights_;
  bool secret_;
};

}  // namespace solvenby::swaps_testing
