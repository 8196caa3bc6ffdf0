// BIP-32 extended public keys: their Base58Check text ("xpub" for main keys,
// "tpub" for test keys, the only versions read), public child derivation
// and key fingerprints. No private key ever enters this file; the wallet's
// private derivation lives with the seed in wallet_core. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "btc/primitives/hash160.h"
#include "common/bytes.h"

namespace solvenby::btc {

inline constexpr std::uint32_t kHardened = 0x80000000u;

using Fingerprint = std::array<std::uint8_t, 4>;
using PublicKey = std::array<std::uint8_t, 33>;  // compressed secp256k1

enum class KeyNetwork : std::uint8_t { Main = 0, Test = 1 };

struct ExtendedPubKey {
  KeyNetwork network = KeyNetwork::Main;
  std::uint8_t depth = 0;
  Fingerprint parent_fingerprint{};
  std::uint32_t child_number = 0;
  std::array<std::uint8_t, 32> chain_code{};
  PublicKey key{};

  // The 78-byte serialization and its Base58Check text.
  Bytes serialize() const;
  std::string text() const;
  // The text's key: exactly 78 bytes with the xpub or tpub version, a public
  // key that lies on the curve, and a depth-0 key with zero fingerprint and
  // child number. Nothing otherwise.
  static std::optional<ExtendedPubKey> parse(std::string_view text);
  static std::optional<ExtendedPubKey> from_serialized(ByteView data78);

  // The non-hardened child `index` (below 2^31). Nothing for a hardened
  // index, a parent at depth 255, or the rare tweak that is no valid key
  // (the caller skips to the next index).
  std::optional<ExtendedPubKey> child(std::uint32_t index) const;

  bool operator==(const ExtendedPubKey&) const = default;
};

// The first four bytes of HASH160 of a compressed public key.
Fingerprint fingerprint_of(const PublicKey& key);

}  // namespace solvenby::btc
