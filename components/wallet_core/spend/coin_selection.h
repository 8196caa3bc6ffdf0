// Coin selection for the wallet's own-chain payments: the fee formula, the
// rule that turns a surplus into change or fee, the 500-input limit, the
// order in which coins are taken, and the dropped-payment rule (a payment
// the network dropped has one of its coins spent again by the next payment,
// so that it can never confirm as well).
//
// Selection reads the wallet database and the wallet's cached plans and
// claims; it signs and writes nothing. Errors are WalletError values with
// their fixed sentences. Same threading as the Wallet: one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

inline constexpr std::uint64_t kDefaultFeePerByte = 2;
inline constexpr std::uint64_t kMaxFeePerByte = 1000;
inline constexpr std::size_t kMaxInputs = 500;
inline constexpr std::uint64_t kPaymentOutputBytes = 41;
inline constexpr std::uint64_t kMinChange = 1000;

struct SendOptions {
  std::optional<std::uint64_t> fee_per_byte;  // absent: 2 base units per byte
  std::vector<OutPoint> coins;                // hand-chosen; empty: automatic
  // Coins held by payments already on the network whose records are still
  // to be written: never selected, as if already spent. (The coins of the
  // payments and staking steps recorded as sending never are, whatever this
  // holds: select_coins keeps them out itself.)
  std::vector<OutPoint> reserved;
};

struct CoinSelection {
  std::vector<WalletCoin> coins;  // in spending (input) order
  std::uint64_t fee = 0;
  std::uint64_t change = 0;  // 0: no change output
};

// One unspent coin as the dropped-payment rule sees it.
struct CoinCandidate {
  std::uint64_t amount = 0;
  OutPoint outpoint;
  CoinState state = CoinState::Spendable;
};

namespace wallet {

// The summed amounts of `coins`; Damaged "coin amounts overflow" past 2^64 - 1.
Result<std::uint64_t, WalletError> coin_total(const std::vector<WalletCoin>& coins);

// How many of the chosen coins are locked by one of `plan_locks` (spent
// through an inheritance plan's condition, which makes a larger input) and
// how many are not.
struct PlanInputCounts {
  std::uint64_t normal = 0;
  std::uint64_t plan = 0;
};
PlanInputCounts count_plan_inputs(const std::vector<WalletCoin>& coins,
                                  const std::vector<Hash256>& plan_locks);

// Estimated size times rate: 143 n + 16 + e without plan inputs, else
// 144 n + 185 p + 20 + e. Saturates instead of wrapping.
std::uint64_t own_chain_fee(std::uint64_t normal, std::uint64_t plan, std::uint64_t extra_bytes,
                            std::uint64_t rate);

// (fee, change): change only when at least 1,000 remains after the fee of
// a change output; otherwise the whole surplus is the fee. Absent when the
// inputs cannot pay the amount and the fee.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fee_and_change(
    std::uint64_t total, std::uint64_t amount, std::uint64_t normal, std::uint64_t plan,
    std::uint64_t extra_bytes, std::uint64_t rate);

// The unspent coins of every dropped payment none of whose coins has been
// spent again, grouped per dropped payment (dropped txid order), largest
// coin first.
Result<std::vector<std::vector<OutPoint>>, WalletError> dropped_coins(const Wallet& w);

// The greedy cover of the open dropped payments by spendable coins; groups
// holding a staked or claim-locked coin need none. DroppedPaymentPending
// when a group has no coin spendable now.
Result<std::vector<OutPoint>, WalletError> dropped_coin_rules(
    const std::vector<std::vector<OutPoint>>& groups, const std::vector<CoinCandidate>& candidates);

// The locks spent through an inheritance condition: every plan's lock, then
// every cached claim's lock.
Result<std::vector<Hash256>, WalletError> plan_spend_rules(Wallet& w);

// Where change and self-payments go: the active plan's lock while a plan is
// on, else the lowest unused change address.
Result<Hash256, WalletError> receive_or_plan_address(Wallet& w);

// The unspent coins with their states at the synced tip, largest first.
struct StatedCoins {
  std::vector<WalletCoin> coins;
  std::vector<CoinState> states;
  std::vector<OutPoint> must_spend;
};
// Reads the coins, their states and the dropped groups and computes the
// must-spend list, as every selection does first. Reserved coins read as
// unusable.
Result<StatedCoins, WalletError> stated_coins(Wallet& w,
                                              const std::vector<OutPoint>& reserved = {});
// stated_coins for a payment about to be prepared: the coins of every
// record still sending (sending_coins), which the wallet has not spent yet,
// read as reserved, and `reserved` as well.
Result<StatedCoins, WalletError> coins_to_spend(Wallet& w,
                                                const std::vector<OutPoint>& reserved = {});

// Coins, fee and change for paying `amount` with outputs of `extra_bytes`
// (41 for one recipient). Must-spend coins always come first. The coins of
// every record still sending (sending_coins) read as reserved, so no
// payment, stake, delegation, helper record or swap payment prepared while
// another step is being sent spends them again.
Result<CoinSelection, WalletError> select_coins(Wallet& w, std::uint64_t amount,
                                                std::uint64_t extra_bytes,
                                                const SendOptions& options);
// The most one payment with outputs of `extra_bytes` can send: the coins it
// would spend for everything (the hand-chosen ones with the must-spend ones,
// else the must-spend ones and then the largest, at most 500), less their
// fee without change. Paying that amount spends those coins whole. The
// errors of select_coins; NotEnoughMoney when the fee takes it all.
Result<std::uint64_t, WalletError> send_all_amount(Wallet& w, std::uint64_t extra_bytes,
                                                   const SendOptions& options);

}  // namespace wallet
}  // namespace solvenby
