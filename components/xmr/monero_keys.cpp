/*
 * Turns one 32-byte secret into the wallet's spend and view scalars, and those into address texts
 * and hex for export. keys_from_bip32_key makes the key pair, view_pair_from_keys replaces the
 * spend scalar with its public point, and the address functions work from that view pair, so they
 * need no spend key. Both kinds of address end in encode_address, which lays out the bytes and
 * adds the checksum. No state is kept between calls.
 */
#include "xmr/monero_keys.h"

#include <sodium.h>

#include <cstring>

#include "common/ed25519_field.h"
#include "common/keccak.h"
#include "xmr_tx/monero_base58.h"

namespace solvenby::xmr {
namespace {

// Copies 32 bytes whatever the Secret's size, so the length must be checked first, as
// keys_from_bip32_key does. The result is plain memory, which reduced wipes in its own parameter.
Key32 key_of(const Secret& s) {
  Key32 out{};
  std::memcpy(out.data(), s.data(), out.size());
  return out;
}

// A scalar reduced into a Secret; the temporary copies are wiped.
Secret reduced(Key32 value) {
  Key32 r = xmr_tx::reduce32(value);
  Secret out{ByteView(r)};
  sodium_memzero(value.data(), value.size());
  sodium_memzero(r.data(), r.size());
  return out;
}

bool is_zero(const Secret& s) { return sodium_is_zero(s.data(), s.size()) == 1; }

}  // namespace

std::uint8_t network_byte(MoneroNetwork network, XmrAddressKind kind) {
  // The enum values index this table directly, so rows and columns must keep the order of both
  // enums: Stagenet (1) with Subaddress (2) gives 36.
  static constexpr std::uint8_t kBytes[3][4] = {
      {18, 19, 42, 70},   // Mainnet
      {24, 25, 36, 86},   // Stagenet
      {53, 54, 63, 111},  // Testnet
  };
  return kBytes[static_cast<int>(network)][static_cast<int>(kind)];
}

std::string_view XmrKeyError::message() const {
  return "the Monero keys couldn't be derived from the recovery phrase";
}

std::string_view XmrTestnetOnly::message() const {
  return "XMR works on Monero's test network only until its security review";
}

void MoneroKeys::wipe() {
  if (!spend.empty()) sodium_memzero(spend.data(), spend.size());
  if (!view.empty()) sodium_memzero(view.data(), view.size());
}

Result<MoneroKeys, XmrKeyError> keys_from_bip32_key(const Secret& bip32_key) {
  if (bip32_key.size() != 32) return fail(XmrKeyError{});
  MoneroKeys keys;
  keys.spend = reduced(key_of(bip32_key));
  // Hashes the spend scalar after its reduction, so the view key depends on nothing but the stored
  // spend key.
  keys.view = reduced(keccak::keccak256(keys.spend.view()));
  // Checked after reduction, because a non-zero input can still reduce to zero: l itself does.
  if (is_zero(keys.spend) || is_zero(keys.view)) return fail(XmrKeyError{});
  return keys;
}

std::optional<XmrViewPair> view_pair_from_keys(const MoneroKeys& keys) {
  namespace f = ed25519_field;
  const std::optional<Key32> b = xmr_tx::public_key_of(keys.spend);
  if (!b) return std::nullopt;
  auto point = f::decompress(*b);
  if (!point) return std::nullopt;
  if (!xmr_tx::is_canonical_scalar(keys.view.view())) return std::nullopt;
  if (!f::is_torsion_free(*point)) return std::nullopt;
  return XmrViewPair{*b, keys.view.clone()};
}

std::string encode_address(std::uint8_t net, const Key32& spend_public, const Key32& view_public,
                           const std::optional<std::array<std::uint8_t, 8>>& payment_id) {
  Bytes data;
  data.reserve(1 + 64 + 8 + 4);
  data.push_back(net);
  data.insert(data.end(), spend_public.begin(), spend_public.end());
  data.insert(data.end(), view_public.begin(), view_public.end());
  if (payment_id) data.insert(data.end(), payment_id->begin(), payment_id->end());
  // The checksum covers every byte before it, so it is taken once the payment id is in place.
  // Without a payment id the total is 1 + 64 + 4 = 69 bytes: eight full 8-byte blocks of 11
  // characters and 5 bytes in 7 characters, 95 in all.
  const auto check = keccak::keccak256(data);
  data.insert(data.end(), check.begin(), check.begin() + 4);
  return xmr_tx::base58::encode(data);
}

std::optional<std::string> primary_address_string(const XmrViewPair& pair, MoneroNetwork network) {
  const std::optional<Key32> a = xmr_tx::public_key_of(pair.view);
  if (!a) return std::nullopt;
  return encode_address(network_byte(network, XmrAddressKind::Standard), pair.spend_public, *a,
                        std::nullopt);
}

std::optional<std::string> address_string(const XmrViewPair& pair, MoneroNetwork network,
                                          std::uint32_t account, std::uint32_t index) {
  // Account 0, index 0 is the primary address itself and carries the Standard byte, so it must not
  // go through the subaddress derivation.
  if (account == 0 && index == 0) return primary_address_string(pair, network);
  const std::optional<xmr_tx::SubaddressKeys> sub =
      xmr_tx::subaddress_keys(pair.view, pair.spend_public, account, index);
  if (!sub) return std::nullopt;
  return encode_address(network_byte(network, XmrAddressKind::Subaddress), sub->spend_public,
                        sub->view_public, std::nullopt);
}

Secret hex_key(const Secret& key) {
  Secret out(key.size() * 2);
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < key.size(); ++i) {
    // High half first: the byte 0x3f becomes '3' at 2i and 'f' at 2i + 1.
    out.data()[2 * i] = static_cast<std::uint8_t>(kDigits[key.data()[i] >> 4]);
    out.data()[2 * i + 1] = static_cast<std::uint8_t>(kDigits[key.data()[i] & 15]);
  }
  return out;
}

std::optional<std::pair<Secret, Secret>> seed_pair_encode(const MoneroKeys& keys) {
  if (keys.spend.size() != 32 || keys.view.size() != 32) return std::nullopt;
  return std::pair<Secret, Secret>{hex_key(keys.spend), hex_key(keys.view)};
}

}  // namespace solvenby::xmr
