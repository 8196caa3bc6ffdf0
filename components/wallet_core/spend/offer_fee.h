// A swap offer's posting fee, as the history tells it from other payments:
// both where the wallet records it as sent and where a block finds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::offers {

// The posting fee of an offer this wallet prepared: the offer's id, which
// the payment carries as its note, and the fee it pays the fund.
struct OwnOfferFee {
  Hash256 offer_id{};
  std::uint64_t amount = 0;
  bool operator==(const OwnOfferFee&) const = default;
};
// The newest this many are kept (an offer is up for a week at most, one
// at a time).
inline constexpr std::size_t kMaxOwnOfferFees = 64;

// Keeps `fee` among the wallet's stored values, before its payment is
// built; the oldest beyond kMaxOwnOfferFees go.
Result<void, WalletError> remember_offer_fee(Wallet& w, const OwnOfferFee& fee);
// The kept posting fees; a stored value that can't be read counts as none
// (a wallet from before them has none).
std::vector<OwnOfferFee> own_offer_fees(const Wallet& w);

// Whether tx is the posting fee of one of `own`: a plain payment to
// `fund_lock` (the development fund's) of exactly that offer's fee, and a
// data output of exactly its 32-byte id. The history labels such a payment
// of the wallet's kOfferFeeLabel, whether it is recorded as sent or found in
// a block; any other payment to the fund is a plain send.
bool is_offer_fee(const Transaction& tx, const Hash256& fund_lock, std::span<const OwnOfferFee> own);
// The same over the wallet's kept fees and its network's fund (read only
// when tx has the posting fee's shape).
bool is_own_offer_fee(const Wallet& w, const Transaction& tx);
inline constexpr std::string_view kOfferFeeLabel = "offer_fee";

}  // namespace solvenby::offers
