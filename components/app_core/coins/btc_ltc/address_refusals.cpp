#include "app_core/coins/btc_ltc/address_refusals.h"

namespace solvenby::app {

namespace {

using contract::Message;

Message own_chain(std::string_view coin) {
  return Message::of("refusals.coinAddressOwnChain", "this is a Solvenby (SLVB) address, not a {1} address", {coin});
}

Message other_coin(std::string_view is, std::string_view wanted) {
  return Message::of("refusals.coinAddressOtherCoin", "this is a {1} address, not a {2} address", {is, wanted});
}

Message invalid(std::string_view coin) {
  return Message::of("refusals.coinAddressInvalid", "not a valid {1} address (wrong format or checksum)", {coin});
}

}  // namespace

Message address_refusal(const btc::BtcAddressError& e) {
  using K = btc::BtcAddressError::Kind;
  switch (e.kind) {
    case K::OwnChain: return own_chain("Bitcoin");
    case K::OtherNetwork:
      return Message::of("refusals.btcAddressNetwork",
                         "this Bitcoin address is for another network (this wallet uses {1})",
                         {btc::btc_network_name(e.network)});
    case K::Litecoin: return other_coin("Litecoin", "Bitcoin");
    case K::Invalid: break;
  }
  return invalid("Bitcoin");
}

Message address_refusal(const btc::LtcAddressError& e) {
  using K = btc::LtcAddressError::Kind;
  switch (e.kind) {
    case K::OwnChain: return own_chain("Litecoin");
    case K::Bitcoin: return other_coin("Bitcoin", "Litecoin");
    case K::OtherNetwork: return Message::of("refusals.ltcAddressNetwork", "this Litecoin address is for another network");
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
      return Message::of("refusals.amountTooSmall", "the amount is too small to send on the {1} network",
                         {profile_of(coin).name});
    case K::FeeRateOutOfRange:
      return Message::of("refusals.feeRatePerVbyte", "the fee rate must be between 1 and 1000 {1}",
                         {coin == TwinCoin::litecoin ? "lit/vB" : "sat/vB"});
    default: return std::nullopt;
  }
}

}  // namespace solvenby::app
