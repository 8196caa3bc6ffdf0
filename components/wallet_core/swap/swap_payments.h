// The own-chain transactions of a swap: the lock payment (own contract and
// recovery note), the offer fee to the development fund, and the claim and
// refund of a watched swap coin.
//
// The lock payment and the offer fee are ordinary payments under the
// spending limits, handed back as a PreparedPayment for the caller to send;
// a lock marks its number used before anything is built, so a retry takes
// a new number. Claims and refunds spend one swap coin to the wallet's own
// change (or plan) lock at `rate` base units per byte of the full
// encoding, and are sent by record_swap_payment. The swap key is wiped on
// every way out. One thread at a time, like the Wallet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/offer_fee.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/swap/swap_numbers.h"
#include "node_api/node_api.h"

namespace solvenby {

inline constexpr std::uint64_t kSwapLockExtraBytes = 166;  // payment + 80-byte note output
inline constexpr std::uint64_t kOfferFeeExtraBytes = 118;  // payment + 32-byte offer id output

struct PreparedSwapSpend {
  Transaction tx;
  std::uint64_t amount = 0;  // paid to this wallet
  std::uint64_t fee = 0;
  bool claim = false;  // false: a refund
};

namespace offers {

// Whether tx pays `lock` at least `minimum` as a plain payment and carries
// a data output of exactly the 32-byte offer id.
bool pays_offer_fee(const Transaction& tx, const Hash256& lock, const Hash256& offer_id,
                    std::uint64_t minimum);

}  // namespace offers

namespace wallet {

Result<PreparedPayment, WalletError> prepare_swap_lock_payment(Wallet& w, std::uint32_t n,
                                                               const SwapDeal& deal,
                                                               std::uint64_t amount,
                                                               const SendOptions& options);
Result<PreparedPayment, WalletError> prepare_swap_offer_payment(Wallet& w, const Hash256& offer_id,
                                                                std::uint64_t fee_amount);
// The fee the lock payment of `amount` would pay now (SendOptions{}, as
// the swap's lock is sent), nothing reserved or written; the selection's
// refusals.
Result<std::uint64_t, WalletError> swap_lock_fee(Wallet& w, std::uint64_t amount);
// The fee a claim of `amount` at `condition` pays at the default rate.
Result<std::uint64_t, WalletError> swap_claim_fee(const Wallet& w, std::uint32_t n,
                                                  const HashLockCondition& condition,
                                                  std::uint64_t amount);
// The fee a refund of `amount` from this wallet's own `condition` pays at
// the default rate.
Result<std::uint64_t, WalletError> swap_refund_fee(const Wallet& w, std::uint32_t n,
                                                   const HashLockCondition& condition,
                                                   std::uint64_t amount);
// A claim (with the secret; the other side's contract, checked on the
// chain against `agreed`) or a refund (this wallet's contract, once the
// wait is over at the next block).
Result<PreparedSwapSpend, WalletError> prepare_swap_claim_or_refund(
    Wallet& w, std::uint32_t n, const HashLockCondition& condition, const OutPoint& outpoint,
    const std::optional<std::array<std::uint8_t, 32>>& secret, std::optional<std::uint64_t> agreed,
    std::optional<std::uint64_t> rate, NodeApi& node);
// Submits, then records the history row labelled "swap". Once submitted,
// a failing record returns the txid with a warning, never an error.
Result<SentPayment, WalletError> record_swap_payment(Wallet& w, const PreparedSwapSpend& spend,
                                                     const SubmitStep& submit);

}  // namespace wallet
}  // namespace solvenby
