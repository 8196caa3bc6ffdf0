// Ethereum payments once they are signed: what is waiting (to hand to the
// servers again), the history of every payment with each version signed,
// what the servers report of them (final, dropped, mined, taken over), and
// a speed-up or cancel of a waiting payment: a replacement on the same
// nonce with raised fees, its extra fee held against the US-dollar limit
// while the user looks at it.
//
// A payment is final when its nonce is below the account's transaction
// count at the finalized block, and in a block when below the count at the
// latest block. Each operation loads the safety state, changes it and saves
// it whole; a refusal saves nothing. Keys are derived, used and wiped inside
// the signing call. Errors are WalletError values of kind Ethereum (or the
// safety and file errors as they are). One thread at a time, like the
// Wallet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "eth/account_state.h"
#include "eth/payment.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/eth_payments.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {

// A waiting payment, for handing to the servers again.
struct EthPendingRaw {
  Bytes raw;
  safety::Hash32 hash{};
  std::uint64_t nonce = 0;
  std::uint64_t signed_at = 0;
  bool operator==(const EthPendingRaw&) const = default;
};

// Kept by the app core between prepare and confirm of a replacement.
struct PreparedEthReplacement {
  eth::EthTransfer transfer;     // same nonce, raised fees
  safety::Hash32 replaces_hash{};  // the waiting payment's hash when prepared
  EthU128 eth_out = 0;           // value + maximum fee
  EthU128 extra_fee = 0;         // beyond what the waiting payment offered
  std::uint64_t spend_id = 0;    // the UsdSpend holding the extra fee
  bool cancel = false;
  bool is_signed = false;
  // Set when the new maximum fee is above the most this payment should cost
  // and that wasn't confirmed: the most it should cost. Nothing is then held
  // and the replacement can't be signed; preparing it again with the high
  // fee confirmed can.
  std::optional<EthU128> fee_cap;
};

namespace wallet {

// A payment no server knows is looked for once it was signed this long ago.
inline constexpr std::uint64_t kEthDropAfter = 900;
// Sent payments whose receipts are asked for in one round.
inline constexpr std::size_t kEthReceiptsPerRound = 4;
inline constexpr std::size_t kMaxEthReplacements = 8;

// --- read-outs (nothing saved) ---
// Sorted by nonce, equal nonces in list order.
Result<std::vector<EthPendingRaw>, WalletError> eth_status_pending(Wallet& w);
Result<std::vector<safety::EthPending>, WalletError> eth_waiting(Wallet& w);
// Newest first.
Result<std::vector<safety::EthSent>, WalletError> eth_history_entries(Wallet& w);
// Waiting payments signed at least 900 s ago (wall clock) whose nonce is
// neither final nor in a block: the ones to look for on the servers.
Result<std::vector<safety::EthPending>, WalletError> eth_drop_candidates(
    Wallet& w, const eth::EthAccountState& account);
// Up to four sent payments, newest first, whose nonce is final and which
// are neither mined nor taken over: the ones whose receipts to ask for.
Result<std::vector<safety::EthSent>, WalletError> eth_receipt_candidates(
    Wallet& w, const eth::EthAccountState& account);

// --- what the servers report ---
// When a waiting payment still owes the dollar hold's note: its recipient
// joins the paid list (the newest 4,096 kept) and the hold leaves the
// unnoted list, and the state is saved; true then. A hold already noted, or
// whose payment is no longer waiting, changes nothing (false), so a retry
// notes a recipient once per version however often it is asked.
Result<bool, WalletError> note_eth_hold_owed(Wallet& w, std::uint64_t hold);
// note_eth_hold_owed, or for a hold no waiting payment owes, the plain
// note of the hold's recipient (note_usd_paid).
Result<void, WalletError> note_eth_hold_paid(Wallet& w, std::uint64_t hold);
// The servers have the waiting payment whose current version is `hash`:
// every hold its versions still owe the paid list is noted.
Result<void, WalletError> note_eth_taken(Wallet& w, const safety::Hash32& hash);
// Drops the waiting payments whose nonce is final, noting the holds they
// still owed the paid list; saves only when one was dropped.
Result<void, WalletError> forget_final_eth_pending(Wallet& w, const eth::EthAccountState& account);
// No server knew the payment: its waiting entry goes (its money counts
// again) and its history is marked dropped. Saves in any case.
Result<void, WalletError> mark_eth_dropped(Wallet& w, const safety::Hash32& hash);
// The nonce became final with no version mined.
Result<void, WalletError> mark_eth_taken_over(Wallet& w, const safety::Hash32& hash);
// A receipt of one version: refused for a hash not the wallet's or a fee
// above what that version offered; true when the history changed (and was
// saved), false when it already said so.
Result<bool, WalletError> record_eth_mined(Wallet& w, const safety::Hash32& hash,
                                           std::uint64_t block, EthU128 fee, bool success);

// A payment of the account found on the chain (EthSent::found, mined);
// true when it was new and saved, false when a record already holds its
// hash or its nonce was settled by one of the wallet's own payments.
Result<bool, WalletError> record_found_eth(Wallet& w, safety::EthSent found);

// --- replacements ---
Result<PreparedEthReplacement, WalletError> prepare_eth_replace(
    Wallet& w, const safety::Hash32& hash, bool cancel, EthU128 max_fee_per_gas, EthU128 tip,
    bool confirm_high_fee, const eth::EthAccountState& account,
    std::span<const CoinHistory* const> wallets);
// Re-checks the waiting payment (same hash, nonce, not in a block, enough
// ETH) and signs once; sets `is_signed` only once the state is saved.
Result<eth::EthSignedTransfer, WalletError> sign_eth_replacement(
    Wallet& w, PreparedEthReplacement& replacement, const eth::EthAccountState& account);
Result<void, WalletError> note_eth_replacement_paid(Wallet& w,
                                                    const PreparedEthReplacement& replacement);
// As note_eth_recipient_paid_or_warn, for a replacement already out.
std::optional<std::string> note_eth_replacement_paid_or_warn(
    Wallet& w, const PreparedEthReplacement& replacement);
// Gives the extra fee's hold back; refused once signed.
Result<void, WalletError> cancel_eth_replace(Wallet& w, const PreparedEthReplacement& replacement);

}  // namespace wallet
}  // namespace solvenby
