/*
 * Turns the typed address and payment errors of the Bitcoin and Litecoin wallets into messages,
 * each a phrase key with its values. payment_refusal takes the whole wallet error and passes an
 * address error on to the address_refusal overload for that coin, which fills in the coin names.
 */
#include "app_core/coins/btc_ltc/address_refusals.h"

namespace solvenby::app {

namespace {

using contract::Message;

Message own_chain(std::string_view coin) {
  return Message::of("refusals.coinAddressOwnChain", {coin});
}

Message other_coin(std::string_view is, std::string_view wanted) {
  return Message::of("refusals.coinAddressOtherCoin", {is, wanted});
}

Message invalid(std::string_view coin) {
  return Message::of("refusals.coinAddressInvalid", {coin});
}

}  // namespace

Message address_refusal(const btc::BtcAddressError& e) {
  using K = btc::BtcAddressError::Kind;
  switch (e.kind) {
    case K::OwnChain: return own_chain("Bitcoin");
    case K::OtherNetwork:
      return Message::of("refusals.btcAddressNetwork",
                         {btc::btc_network_name(e.network)});
    case K::Litecoin: return other_coin("Litecoin", "Bitcoin");
    // Leaves the switch for the return below, so a kind outside the enum also reads as an invalid
    // address.
    case K::Invalid: break;
  }
  return invalid("Bitcoin");
}

Message address_refusal(const btc::LtcAddressError& e) {
  using K = btc::LtcAddressError::Kind;
  switch (e.kind) {
    case K::OwnChain: return own_chain("Litecoin");
    case K::Bitcoin: return other_coin("Bitcoin", "Litecoin");
    case K::OtherNetwork: return Message::of("refusals.ltcAddressNetwork");
    case K::Invalid: break;
  }
  return invalid("Litecoin");
}

std::optional<Message> payment_refusal(TwinCoin coin, const btc::BtcError& e) {
  using K = btc::BtcError::Kind;
  switch (e.kind) {
    case K::BitcoinAddress: return address_refusal(e.btc_address);
    case K::LitecoinAddress: return address_refusal(e.ltc_address);
    case K::AmountTooSmall:
      return Message::of("refusals.amountTooSmall",
                         {profile_of(coin).name});
    // The unit follows the coin: Litecoin rates read lit/vB, Bitcoin rates sat/vB.
    case K::FeeRateOutOfRange:
      return Message::of("refusals.feeRatePerVbyte",
                         {coin == TwinCoin::litecoin ? "lit/vB" : "sat/vB"});
    // An empty result tells the caller to use the error's own text.
    default: return std::nullopt;
  }
}

}  // namespace solvenby::app
