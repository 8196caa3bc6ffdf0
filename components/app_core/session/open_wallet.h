// OpenWallet: what the session (app::WalletSession) holds while a wallet is
// unlocked, under its wallet lock (with_wallet is the only way to it).
//
// Every field is fresh when a wallet is created, restored or unlocked, and
// the whole record is dropped when the wallet is locked: the Wallet handle
// closes its database and wipes its seed, and the recovery phrase wipes
// its word indexes. The prepared operations whose types come with later
// features are slots held empty here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/sends/sends_part.h"
#include "app_core/session/wallet_part.h"
#include "app_core/staking/staking_part.h"
#include "common/clock.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {

// The running security check-up: the phrase read from the keystore (its
// slots wiped when the slot is dropped) and the 0-based word positions
// asked.
struct CheckupSlot {
  RecoveryPhrase phrase;
  std::vector<std::size_t> positions;
};

struct OpenWallet {
  OpenWallet(Wallet w, Clock::TimePoint opened, std::optional<RecoveryPhrase> phrase = std::nullopt)
      : wallet(std::move(w)), opened_at(opened), recovery_phrase(std::move(phrase)) {}
  OpenWallet(OpenWallet&&) = default;
  OpenWallet& operator=(OpenWallet&&) = default;

  Wallet wallet;
  // The monotonic instant the session began.
  Clock::TimePoint opened_at;
  // What each service keeps of this wallet while it is open.
  app::WalletParts parts;
  // Kept only while the backup is unconfirmed; a RecoveryPhrase wipes its
  // slots when it is destroyed.
  std::optional<RecoveryPhrase> recovery_phrase;

  // The backup quiz: the word positions asked (0-based).
  std::vector<std::size_t> quiz_positions;

  std::optional<PreparedStakeSlot> prepared_stake;
  // Texts shown with the prepared staking step, cleared with it.
  std::optional<std::vector<std::string>> stake_confirm_details;
  std::optional<PreparedPaymentSlot> prepared_payment;
  std::optional<PreparedDelegationSlot> prepared_delegation;
  std::optional<PreparedHelperSlot> prepared_helper_record;
  // The helper file that goes with a prepared helper self-stake; kept,
  // marked sent, when its save failed after the stake went out.
  std::optional<app::HeldHelperFile> held_helper_file;
  std::optional<CheckupSlot> checkup;

  // Set by the finality-signing pass once it wrote its signer state to the
  // wallet; cleared by the finality switch so that the next pass writes it
  // afresh.
  bool finality_signer_marked = false;

  // Payments the network took whose records could not be written yet; the
  // next send retries them and never selects their coins.
  std::vector<UnrecordedPayment> unrecorded;

  // The finality signer of this session.
  // This computer registered itself as the wallet's finality signer since
  // the wallet was opened (the first signing pass sets it; a conflict seen
  // during the long check clears it).
  bool registered = false;
  // The random delay drawn for one duty epoch, in blocks.
  struct SigningOffset {
    std::uint64_t epoch = 0;
    std::uint64_t offset = 0;
  };
  std::optional<SigningOffset> signing_offset;
};

}  // namespace solvenby
