// BtcAccountKeys: the public key material a Bitcoin or Litecoin wallet is
// made from (the account key of m/84'/c'/0', the master fingerprint, the
// coin and the network), and what each coin and network fixes: coin type,
// key network, network label, genesis hash, address networks, required
// confirmations. The keys themselves are made from the seed in
// wallet_core/keys (no seed enters this component).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "btc/address/address_errors.h"
#include "btc/primitives/bip32.h"
#include "btc/primitives/descriptor.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"

namespace solvenby::btc {

enum class BtcCoin : std::uint8_t { Bitcoin = 0, Litecoin = 1 };

enum class Keychain : std::uint8_t { External = 0, Internal = 1 };

// 0 for Bitcoin and 2 for Litecoin on the main network, 1 on the others.
std::uint32_t coin_type_of(BtcCoin coin, Network network);
// Main keys on the main network, test keys otherwise.
KeyNetwork key_network_of(Network network);
// The label that tags the wallet and its store: Bitcoin "bitcoin",
// "signet", "regtest"; Litecoin "bitcoin", "testnet", "regtest".
std::string_view network_label_of(BtcCoin coin, Network network);
// The genesis block hash in computed order (the display text reversed).
Hash256 genesis_hash_of(BtcCoin coin, Network network);
// The Bitcoin network of a Bitcoin wallet: bitcoin, signet, regtest.
BtcNetwork btc_network_of(Network network);
LtcNetwork ltc_network_of(Network network);
// 3 for Bitcoin, 6 for Litecoin.
std::uint32_t required_confirmations_of(BtcCoin coin);

struct BtcAccountKeys {
  ExtendedPubKey account;  // depth 3, child 0 hardened
  Fingerprint master_fingerprint{};
  BtcCoin coin = BtcCoin::Bitcoin;
  Network network = Network::regtest;

  // wpkh([fingerprint/84'/c'/0']account/keychain/*).
  WpkhDescriptor descriptor(Keychain keychain) const;

  bool operator==(const BtcAccountKeys&) const = default;
};

}  // namespace solvenby::btc
