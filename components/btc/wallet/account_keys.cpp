/*
 * Maps a coin and network to the fixed parameters a wallet depends on, and builds the account's
 * output descriptors from them. The functions are pure lookups without shared state, but their
 * answers must agree: for Bitcoin, Network::testnet means signet in the label, the genesis hash
 * and the address network alike. descriptor() takes its coin type from coin_type_of, so a change
 * there changes the descriptors of existing wallets.
 */
#include "btc/wallet/account_keys.h"

#include "btc/primitives/transaction.h"

namespace solvenby::btc {

std::uint32_t coin_type_of(BtcCoin coin, Network network) {
  if (network != Network::mainnet) return 1;
  return coin == BtcCoin::Bitcoin ? 0 : 2;
}

KeyNetwork key_network_of(Network network) {
  return network == Network::mainnet ? KeyNetwork::Main : KeyNetwork::Test;
}

// On the main network both coins get the same label, so the label alone does not tell a Bitcoin
// wallet from a Litecoin one; genesis_hash_of does differ by coin.
std::string_view network_label_of(BtcCoin coin, Network network) {
  switch (network) {
    case Network::mainnet:
      return "bitcoin";
    case Network::testnet:
      return coin == BtcCoin::Bitcoin ? "signet" : "testnet";
    case Network::regtest:
      return "regtest";
  }
  // Reached only by a value outside the enumerators, as each named network returns above.
  return "regtest";
}

Hash256 genesis_hash_of(BtcCoin coin, Network network) {
  std::string_view text;
  if (coin == BtcCoin::Bitcoin) {
    switch (network) {
      case Network::mainnet:
        text = "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f";
        break;
      case Network::testnet:  // signet
        text = "00000008819873e925422c1ff0f99f7cc9bbb232af63a077a480a3633bee1ef6";
        break;
      case Network::regtest:
        text = "0f9188f13cb7b2c71f2a335e3a4fc328bf5beb436012afca590b1a11466e2206";
        break;
    }
  } else {
    switch (network) {
      case Network::mainnet:
        text = "12a765e31ffd4059bada1e25190f6e98c99d9714d334efa41a195a7e7e04bfe2";
        break;
      case Network::testnet:
        text = "4966625a4b2851d9fdee139e56211a0d88575f59ed816ff5e6a63deb4e3e29a0";
        break;
      case Network::regtest:
        text = "530827f38f93b43ed12af0b3ad25a288dc02ed74d6d7857862df51fc56c416f9";
        break;
    }
  }
  // Fixed texts of 64 lower-case digits: the parse cannot fail.
  return parse_display_hex(text).value_or(Hash256{});
}

BtcNetwork btc_network_of(Network network) {
  switch (network) {
    case Network::mainnet:
      return BtcNetwork::Bitcoin;
    case Network::testnet:
      return BtcNetwork::Signet;
    case Network::regtest:
      return BtcNetwork::Regtest;
  }
  return BtcNetwork::Regtest;
}

LtcNetwork ltc_network_of(Network network) {
  switch (network) {
    case Network::mainnet:
      return LtcNetwork::Main;
    case Network::testnet:
      return LtcNetwork::Test;
    case Network::regtest:
      return LtcNetwork::Regtest;
  }
  return LtcNetwork::Regtest;
}

std::uint32_t required_confirmations_of(BtcCoin coin) {
  return coin == BtcCoin::Bitcoin ? 3 : 6;
}

WpkhDescriptor BtcAccountKeys::descriptor(Keychain keychain) const {
  WpkhDescriptor d;
  d.origin_fingerprint = master_fingerprint;
  // The three hardened steps from the master key down to the account. Litecoin on the main network
  // gives 84'/2'/0', and either coin on a test network gives 84'/1'/0'. The keychain is not part
  // of this origin: it is a later, non-hardened step, 0 for External and 1 for Internal.
  d.origin_path = {84 | kHardened, coin_type_of(coin, network) | kHardened, 0 | kHardened};
  d.account = account;
  d.keychain = static_cast<std::uint32_t>(keychain);
  return d;
}

}  // namespace solvenby::btc
