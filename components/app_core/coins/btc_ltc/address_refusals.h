// The Bitcoin and Litecoin wallets' refusals of what a payment is made of
// (its address, its amount, its fee rate) as messages. The wallet words
// them in English alone, below the app core; each kind is our sentence here,
// the same English with the coin's name as a value, so a failed send
// carries its phrase from where the wallet refused.
#pragma once

#include <optional>

#include "app_core/coins/btc_ltc/coin_profile.h"
#include "btc/address/address_errors.h"
#include "btc/wallet/btc_error.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::app {

// A Bitcoin wallet's and a Litecoin wallet's address refusal.
contract::Message address_refusal(const btc::BtcAddressError& e);
contract::Message address_refusal(const btc::LtcAddressError& e);

// The wallet of `coin` refusing with `e`: an address, an amount too small
// to send or a fee rate out of range as its message; none for the other
// kinds, which keep the wallet's own words.
std::optional<contract::Message> payment_refusal(TwinCoin coin, const btc::BtcError& e);

}  // namespace solvenby::app
