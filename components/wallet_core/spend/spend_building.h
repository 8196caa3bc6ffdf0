// Building and signing the wallet's own-chain spends: a coin selection
// becomes a signed transaction and the record the user confirms.
//
// build_spend lays out the outputs (payment, change when above 0, the
// caller's extra outputs), finds each spent coin's key from the address
// table, signs every input, refuses a transaction above 100,000 bytes
// (TooManyCoins), and adds what the confirmation needs: whether the
// recipient was ever paid, a known address the recipient's text looks like,
// and how many dropped payments this transaction settles. Nothing is
// written to the database; a failure leaves no trace. One thread at a time,
// like the Wallet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby {

inline constexpr std::size_t kMaxSpendBytes = 100'000;

struct PreparedPayment {
  Transaction tx;
  std::optional<std::string> looks_like;
  std::optional<safety::ScheduledSend> scheduled;
  Hash256 recipient{};
  std::uint64_t amount = 0;
  std::uint64_t fee = 0;
  std::uint64_t change = 0;
  std::uint64_t spend_id = 0;
  std::uint64_t chosen_coins = 0;
  std::uint64_t dropped_replaced = 0;
  bool first_payment = false;
};

namespace wallet {

// The signed transaction spending `coins` in order into `outputs`: version 3
// when a coin sits on chain 3 or 5 or extensions are given, else 2; lock
// time 0. A coin whose lock has no address row is a Database error; an
// unknown plan, claim or chain is Damaged; derivation or signing fails with
// Key.
Result<Transaction, WalletError> sign_spend(Wallet& w, const std::vector<WalletCoin>& coins,
                                            std::vector<TxOutput> outputs,
                                            std::vector<ExtensionEntry> extensions);

Result<PreparedPayment, WalletError> build_spend(
    Wallet& w, const Hash256& recipient, std::uint64_t amount, std::vector<WalletCoin> coins,
    std::uint64_t fee, std::uint64_t change, std::vector<TxOutput> extra_outputs,
    std::uint64_t spend_id, std::optional<safety::ScheduledSend> scheduled);

}  // namespace wallet

namespace swaps {

// The swap secret a claim input reveals for `expected_lock`: present only
// for a hash-lock witness whose condition has that lock id and whose secret
// hashes (SHA-256) to the condition's hash.
std::optional<std::array<std::uint8_t, 32>> secret_from_witness(const TxInput& input,
                                                                const Hash256& expected_lock);

}  // namespace swaps
}  // namespace solvenby
