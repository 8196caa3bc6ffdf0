// A swap offer's posting fee, as the history tells it from other payments:
// both where the wallet records it as sent and where a block finds it.
#pragma once

#include <string_view>

#include "common/hash256.h"
#include "consensus/primitives/transaction.h"

namespace solvenby::offers {

// Whether tx is an offer's posting fee by what it carries: a plain payment
// to `fund_lock` (the development fund's) and a data output of exactly 32
// bytes, an offer id. The history labels such a payment of the wallet's
// kOfferFeeLabel, whether it is recorded as sent or found in a block.
bool is_offer_fee(const Transaction& tx, const Hash256& fund_lock);
inline constexpr std::string_view kOfferFeeLabel = "offer_fee";

}  // namespace solvenby::offers
