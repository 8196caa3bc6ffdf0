#include "app_core/coins/btc_ltc/address_refusals.h"

namespace solvenby::app {

namespace {

Phrase words(std::string_view key, std::vector<PhraseValue> values = {}) {
  return Phrase(std::string(key), std::move(values));
}

PhraseValue coin(std::string_view name) { return PhraseValue::of_text(std::string(name)); }

}  // namespace

Phrase address_refusal_phrase(const btc::BtcAddressError& e) {
  using K = btc::BtcAddressError::Kind;
  switch (e.kind) {
    case K::OwnChain: return words("refusals.coinAddressOwnChain", {coin("Bitcoin")});
    case K::OtherNetwork:
      return words("refusals.btcAddressNetwork", {PhraseValue::of_text(std::string(btc::btc_network_name(e.network)))});
    case K::Litecoin: return words("refusals.coinAddressOtherCoin", {coin("Litecoin"), coin("Bitcoin")});
    case K::Invalid: break;
  }
  return words("refusals.coinAddressInvalid", {coin("Bitcoin")});
}

Phrase address_refusal_phrase(const btc::LtcAddressError& e) {
  using K = btc::LtcAddressError::Kind;
  switch (e.kind) {
    case K::OwnChain: return words("refusals.coinAddressOwnChain", {coin("Litecoin")});
    case K::Bitcoin: return words("refusals.coinAddressOtherCoin", {coin("Bitcoin"), coin("Litecoin")});
    case K::OtherNetwork: return words("refusals.ltcAddressNetwork");
    case K::Invalid: break;
  }
  return words("refusals.coinAddressInvalid", {coin("Litecoin")});
}

std::vector<std::pair<std::string, Phrase>> address_refusals() {
  using B = btc::BtcAddressError;
  using L = btc::LtcAddressError;
  std::vector<std::pair<std::string, Phrase>> out;
  const auto add = [&](const auto& e) { out.emplace_back(e.fmt(), address_refusal_phrase(e)); };
  for (const B::Kind kind : {B::Kind::OwnChain, B::Kind::Invalid, B::Kind::Litecoin}) add(B{kind, {}});
  for (const btc::BtcNetwork network : {btc::BtcNetwork::Bitcoin, btc::BtcNetwork::Testnet, btc::BtcNetwork::Testnet4,
                                        btc::BtcNetwork::Signet, btc::BtcNetwork::Regtest})
    add(B{B::Kind::OtherNetwork, network});
  for (const L::Kind kind : {L::Kind::OwnChain, L::Kind::Bitcoin, L::Kind::Invalid, L::Kind::OtherNetwork})
    add(L{kind});
  return out;
}

}  // namespace solvenby::app
