/*
 * Converts extended public keys to and from their 78-byte form and Base58Check text, and derives
 * public children. parse() decodes the text and hands the bytes to from_serialized(), which
 * returns a key only after the length, version, curve and depth-0 checks pass; text() goes back
 * through serialize(). Writer and reader share one fixed layout, so a field moved in one must move
 * in the other. child() keeps the network, adds one to the depth and stores fingerprint_of() of
 * the parent.
 */
#include "btc/primitives/bip32.h"

#include <openssl/hmac.h>
#include <secp256k1.h>

#include <algorithm>

#include "common/base58.h"
#include "consensus/crypto/secp_context.h"

namespace solvenby::btc {
namespace {

constexpr std::array<std::uint8_t, 4> kXpub{0x04, 0x88, 0xB2, 0x1E};
constexpr std::array<std::uint8_t, 4> kTpub{0x04, 0x35, 0x87, 0xCF};

// Parsing has to recover y from x, so it fails for an x with no point on the curve, which a look
// at the prefix byte can't show.
bool on_curve(const PublicKey& key) {
  secp256k1_pubkey pk;
  return secp256k1_ec_pubkey_parse(secp::context(), &pk, key.data(), key.size()) == 1;
}

}  // namespace

Bytes ExtendedPubKey::serialize() const {
  Bytes out;
  out.reserve(78);
  const auto& version = network == KeyNetwork::Main ? kXpub : kTpub;
  append(out, version);
  out.push_back(depth);
  append(out, parent_fingerprint);
  // Most significant byte first, as from_serialized() reads it: child number 258 is written 00 00
  // 01 02.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(child_number >> shift));
  append(out, chain_code);
  append(out, key);
  return out;
}

std::string ExtendedPubKey::text() const {
  return base58::encode_check(serialize());
}

std::optional<ExtendedPubKey> ExtendedPubKey::from_serialized(ByteView d) {
  // The exact length comes first because the fixed offsets below are read without further bounds
  // checks.
  if (d.size() != 78) return std::nullopt;
  ExtendedPubKey k;
  if (std::equal(kXpub.begin(), kXpub.end(), d.begin()))
    k.network = KeyNetwork::Main;
  else if (std::equal(kTpub.begin(), kTpub.end(), d.begin()))
    k.network = KeyNetwork::Test;
  else
    return std::nullopt;
  k.depth = d[4];
  std::copy(d.begin() + 5, d.begin() + 9, k.parent_fingerprint.begin());
  // Each byte is widened before its shift; a plain byte would promote to signed int, which can't
  // hold 0x80 << 24.
  k.child_number = static_cast<std::uint32_t>(d[9]) << 24 |
                   static_cast<std::uint32_t>(d[10]) << 16 |
                   static_cast<std::uint32_t>(d[11]) << 8 | d[12];
  std::copy(d.begin() + 13, d.begin() + 45, k.chain_code.begin());
  std::copy(d.begin() + 45, d.end(), k.key.begin());
  if (k.key[0] != 0x02 && k.key[0] != 0x03) return std::nullopt;
  if (!on_curve(k.key)) return std::nullopt;
  if (k.depth == 0 && (k.child_number != 0 || k.parent_fingerprint != Fingerprint{}))
    return std::nullopt;
  return k;
}

std::optional<ExtendedPubKey> ExtendedPubKey::parse(std::string_view text) {
  std::optional<Bytes> data = base58::decode_check(text);
  if (!data) return std::nullopt;
  return from_serialized(*data);
}

std::optional<ExtendedPubKey> ExtendedPubKey::child(std::uint32_t index) const {
  // At depth 255 the uint8_t sum depth + 1 would wrap to 0 and the child would look like a root
  // key.
  if (index >= kHardened || depth == 255) return std::nullopt;
  std::array<std::uint8_t, 37> data{};
  std::copy(key.begin(), key.end(), data.begin());
  for (int i = 0; i < 4; ++i) data[33 + i] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
  std::array<std::uint8_t, 64> mac{};
  unsigned int mac_len = 0;
  if (HMAC(EVP_sha512(), chain_code.data(), static_cast<int>(chain_code.size()), data.data(),
           data.size(), mac.data(), &mac_len) == nullptr)
    return std::nullopt;
  secp256k1_pubkey pk;
  if (secp256k1_ec_pubkey_parse(secp::context(), &pk, key.data(), key.size()) != 1)
    return std::nullopt;
  // Refuses a left half at or above the group order and a point at infinity.
  if (secp256k1_ec_pubkey_tweak_add(secp::context(), &pk, mac.data()) != 1) return std::nullopt;
  ExtendedPubKey out;
  out.network = network;
  out.depth = static_cast<std::uint8_t>(depth + 1);
  out.parent_fingerprint = fingerprint_of(key);
  out.child_number = index;
  // The MAC's first 32 bytes were the tweak added to the parent's point; the last 32 become the
  // child's chain code.
  std::copy(mac.begin() + 32, mac.end(), out.chain_code.begin());
  std::size_t len = out.key.size();
  secp256k1_ec_pubkey_serialize(secp::context(), out.key.data(), &len, &pk,
                                SECP256K1_EC_COMPRESSED);
  return out;
}

Fingerprint fingerprint_of(const PublicKey& key) {
  const Hash160 h = hash160(key);
  Fingerprint f;
  std::copy(h.begin(), h.begin() + 4, f.begin());
  return f;
}

}  // namespace solvenby::btc
