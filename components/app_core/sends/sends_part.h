// SendsPart: the step awaiting the user's confirmation while a wallet is
// open (an own-chain payment, or a stake or unstake that staking or
// inheritance prepared; the sends service confirms both), and the payments
// the network took whose records could not be written yet.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_core/session/wallet_part.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {

// A signed stake or unstake awaiting confirmation; `inheritance` when an
// inheritance command prepared it (an unstake of the plan owner's stake).
struct PreparedStakeSlot {
  PreparedStaking staking;
  bool inheritance = false;
};
// A signed own-chain payment awaiting confirmation, still holding its
// spend against the limits, and the kind of confirmation it was prepared
// for: none for an ordinary payment.
struct PreparedPaymentSlot {
  PreparedPayment payment;
  std::optional<std::string> kind;
};

}  // namespace solvenby

namespace solvenby::app {

struct SendsPart final : WalletPart {
  static constexpr WalletPartSlot kSlot = WalletPartSlot::sends;

  std::optional<PreparedStakeSlot> prepared_stake;
  // Texts shown with the prepared staking step, cleared with it.
  std::optional<std::vector<std::string>> stake_confirm_details;
  std::optional<PreparedPaymentSlot> prepared_payment;
  // Payments the network took whose records could not be written yet; the
  // next send retries them and never selects their coins.
  std::vector<UnrecordedPayment> unrecorded;

  // The prepared stake or unstake dropped, with the texts shown with it.
  void drop_stake() {
    prepared_stake.reset();
    stake_confirm_details.reset();
  }

  // A payment still held for confirming gives its spend back, so an unsent
  // payment does not use up the day's limit after the next unlock.
  void close(Wallet& wallet) override;
};

}  // namespace solvenby::app
