// The wallet's Monero keys and the texts of its own addresses.
//
// The spend and view scalars come from one secp256k1 key that the wallet
// derives by BIP-32 (wallet_core/keys: hd::monero_keys); this component
// never sees the recovery seed. The spend key is that key's 32 bytes read
// little-endian and reduced modulo l; the view key is Keccak-256 of the
// spend key reduced modulo l (Monero's deterministic-wallet rule), so a
// standard Monero wallet restored from the spend key arrives at the same
// view key and addresses.
//
// Every key copy is a Secret and has no text or debug form except the hex
// that seed_pair_encode gives on purpose for the user's export. Pure
// functions, safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "xmr_tx/monero_crypto.h"

namespace solvenby::xmr {

using xmr_tx::Key32;

// The Monero networks, each with four address bytes (one per kind).
enum class MoneroNetwork : std::uint8_t { Mainnet = 0, Stagenet = 1, Testnet = 2 };

enum class XmrAddressKind : std::uint8_t { Standard = 0, Integrated = 1, Subaddress = 2, Featured = 3 };

// The first byte of an address of that network and kind.
std::uint8_t network_byte(MoneroNetwork network, XmrAddressKind kind);

// "the Monero keys couldn't be derived from the recovery phrase"
struct XmrKeyError {
  std::string_view message() const;
  bool operator==(const XmrKeyError&) const = default;
};

// "XMR works on Monero's test network only until its security review";
// the callers refuse with it on the main network before deriving anything.
struct XmrTestnetOnly {
  std::string_view message() const;
  bool operator==(const XmrTestnetOnly&) const = default;
};

// The wallet's key pair: two canonical scalars (below l), 32 bytes each,
// little-endian. Wiped when dropped; wipe() zeroes both at once.
struct MoneroKeys {
  Secret spend;
  Secret view;
  void wipe();
};

// What scans and forms addresses without spending: B = spend * G (in the
// prime-order subgroup) and the view scalar.
struct XmrViewPair {
  Key32 spend_public{};
  Secret view;
};

// The spend and view scalars of a derived key (the 32-byte big-endian
// secp256k1 serialisation of m/44'/128'/0'/0/0). XmrKeyError for a key
// that is not 32 bytes or whose scalars come out zero. Working copies
// (the Keccak digest) are wiped.
Result<MoneroKeys, XmrKeyError> keys_from_bip32_key(const Secret& bip32_key);

// The pair of the keys; nothing when B does not decompress or lies outside
// the prime-order subgroup, or the view key is not canonical (it is refused
// rather than reduced).
std::optional<XmrViewPair> view_pair_from_keys(const MoneroKeys& keys);

// The Standard address (network byte, B, A = view * G, checksum) in
// Monero's base58; a Stagenet one is 95 characters. Nothing only for a
// pair whose view key cannot make a public key.
std::optional<std::string> primary_address_string(const XmrViewPair& pair, MoneroNetwork network);

// The primary address for account 0 and index 0, else subaddress
// (account, index) with the network's subaddress byte.
std::optional<std::string> address_string(const XmrViewPair& pair, MoneroNetwork network,
                                          std::uint32_t account, std::uint32_t index);

// The address text of a network byte, two public keys and an optional
// payment id (with the 4-byte Keccak-256 checksum).
std::string encode_address(std::uint8_t network_byte, const Key32& spend_public,
                           const Key32& view_public, const std::optional<std::array<std::uint8_t, 8>>& payment_id);

// A key as 64 lower-case hex digits, in a Secret (the export's text).
Secret hex_key(const Secret& key);
// Both keys as hex, the spend key first; nothing when a key is not 32 bytes.
std::optional<std::pair<Secret, Secret>> seed_pair_encode(const MoneroKeys& keys);

}  // namespace solvenby::xmr
