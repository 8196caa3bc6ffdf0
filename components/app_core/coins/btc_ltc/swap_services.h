// The small services the swap machinery asks of the twin coin wallets
// besides those on CoinWallet itself (twin_wallets.h): reading a swap's
// amount, the fee rate a swap's own claim or refund pays (a pure rule), and
// the coin paid to a swap's lock on the own chain as the wallet's swap
// tables hold it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/records/swap_asset.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "contract/message.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::swaps {
// The largest swap amount in base units: 2^48 - 1.
inline constexpr std::uint64_t kMaxSwapAmount = (std::uint64_t{1} << 48) - 1;
// A swap amount of `asset`: the trimmed text as a decimal amount of at most
// 8 decimals, from 1 base unit to kMaxSwapAmount; else "Enter the {} amount
// as a number above zero." with the asset's ticker.
MessageOr<std::uint64_t> parse_swap_amount(Asset asset, std::string_view text);

// How a coin paid to a swap lock was spent: not yet, by the claim path
// (which reveals the secret) or by the refund path.
enum class LockSpend : std::uint8_t { unspent, claimed, refunded };

// The coin of a swap's lock on the own chain, for the swap's coin leg.
struct OwnLockCoin {
  enum class Found : std::uint8_t {
    // A coin of the expected amount, neither a coinbase output nor an
    // output of another kind than a plain payment.
    as_agreed,
    // Coins pay the lock, but none as agreed: `spent` and `refund_from`
    // are the first coin's.
    not_as_agreed,
    // No coin pays the lock (yet).
    no_coin,
  };
  Found found = Found::no_coin;
  OutPoint outpoint;                // as_agreed
  std::uint64_t height = 0;         // as_agreed
  std::uint64_t confirmations = 0;  // as_agreed: tip + 1 - height, 0 above the tip
  // The coin's height plus the lock's refund wait, saturating; the
  // largest u64 with no coin.
  std::uint64_t refund_from = std::numeric_limits<std::uint64_t>::max();
  LockSpend spent = LockSpend::unspent;
  std::optional<Secret> secret;  // as_agreed and claimed: the revealed secret
  // as_agreed: its block lies at or below the chain's final height, or (on
  // the regression-test network) it has at least two confirmations.
  bool settled = false;
  // as_agreed and spent: the spend's block is settled the same way.
  bool spend_settled = false;
  // as_agreed and spent: what the spend pays out, its outputs together.
  std::optional<std::uint64_t> spend_paid = std::nullopt;
  bool sent_by_me = false;  // no_coin: the caller's flag, carried
};

// The coin paid to `lock` that a swap agreed on: the first by height,
// transaction id and output index with `amount` that is neither excluded
// mark, read from the wallet's swap tables. `final_height` is the own
// chain's final height (0, unknown, makes nothing final); `regtest` lets two
// confirmations settle a coin; `sent_by_me` is carried when no coin pays the
// lock. A wallet failure is its text.
MessageOr<OwnLockCoin> own_lock_coin(Wallet& wallet, const HashLockCondition& lock, std::uint64_t amount,
                                     std::uint64_t final_height, bool regtest, bool sent_by_me);
}  // namespace solvenby::swaps

namespace solvenby::app {

// What the coin's cached fee estimate gave, in base units per 1,000 weight
// units (250 is 1 per virtual byte).
struct SwapFeeFacts {
  // A fresh estimate, or a guess from the last good one.
  std::optional<std::uint64_t> usable;
  // The last good estimate ever seen.
  std::optional<std::uint64_t> last_good;
  // The rate a failed or partial estimate still gave.
  std::optional<std::uint64_t> partial;
};
inline constexpr std::uint64_t kSwapFeeFloor = 250;
inline constexpr std::uint64_t kSwapFeeDefault = 2'500;
// A usable estimate as it is; without one the fallback (the last good
// estimate, at least 250, or 2,500 without any), raised to a partial rate
// above it.
std::uint64_t swap_fee_rate(const SwapFeeFacts& facts);
// The same when the estimate knows anything (a usable, last good or
// partial rate); none when the rate would be the bare default.
std::optional<std::uint64_t> known_swap_fee_rate(const SwapFeeFacts& facts);

}  // namespace solvenby::app
