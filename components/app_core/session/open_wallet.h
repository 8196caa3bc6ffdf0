// OpenWallet: what the session (app::WalletSession) holds while a wallet is
// unlocked, under its wallet lock. Only the session's own code reaches it
// whole (with_wallet); the other services reach the wallet and their own
// parts of it through with_open.
//
// Every field is fresh when a wallet is created, restored or unlocked, and
// the whole record is dropped when the wallet is locked: the Wallet handle
// closes its database and wipes its seed, and the recovery phrase wipes
// its word indexes. What each service keeps of the wallet, its prepared
// steps among them, is in `parts` (see wallet_part.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/session/wallet_part.h"
#include "common/clock.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/keys/recovery_phrase.h"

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

  std::optional<CheckupSlot> checkup;
};

}  // namespace solvenby
