/*
 * Turns typed text into 32 address bytes or a refusal that names the other coin the text belongs
 * to. parse_address tests the foreign formats before it decodes base58, because most of their
 * texts would otherwise end as plain Invalid. The error carries only its kind, from which
 * message() picks the sentence. The typo and curve tests stand apart: parse_address calls neither.
 */
#include "sol/address.h"

#include <algorithm>
#include <optional>

#include "common/base58.h"
#include "common/ed25519_field.h"
#include "common/unicode_props.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/segwit.h"

namespace solvenby {
namespace {

// A base58 character carries about 5.86 bits, so 43 characters hold under 252 bits and 44 are
// enough for any 256-bit key.
constexpr std::size_t kMaxAddressText = 44;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

bool is_slvb_address(std::string_view text) {
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    if (address::decode(NetworkParams::of(n).address_prefix, text)) return true;
  }
  return false;
}

bool is_bitcoin_like_segwit(std::string_view text) {
  if (text.size() > segwit::kMaxLength) return false;
  const std::optional<segwit::Decoded> sw = segwit::decode(text);
  if (!sw) return false;
  // A valid segwit text with another prefix is not claimed here; parse_address goes on to its
  // length and base58 checks.
  for (std::string_view hrp : {"bc", "tb", "bcrt", "ltc", "tltc", "rltc"}) {
    if (sw->hrp == hrp) return true;
  }
  return false;
}

}  // namespace

std::string SolAddress::fmt() const {
  return base58::encode(bytes);
}

std::string_view SolAddressError::message() const {
  switch (kind) {
    case Kind::SlvbAddress:
      return "this is a Solvenby (SLVB) address, not a Solana address";
    case Kind::BitcoinLike:
      return "this is a Bitcoin, Litecoin or Dogecoin address, not a Solana address";
    case Kind::Ethereum:
      return "this is an Ethereum address, not a Solana address";
    case Kind::Invalid:
      break;
  }
  return "not a valid Solana address (wrong characters or length)";
}

std::string_view sol_testnet_only_text() {
  return "SOL works on test networks only until its security review";
}

namespace sol {

Result<SolAddress, SolAddressError> parse_address(std::string_view typed) {
  using Kind = SolAddressError::Kind;
  const std::string_view text = unicode::trim_white_space(typed);
  if (is_slvb_address(text)) return fail(SolAddressError{Kind::SlvbAddress});
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return fail(SolAddressError{Kind::Ethereum});
  if (is_bitcoin_like_segwit(text)) return fail(SolAddressError{Kind::BitcoinLike});
  if (text.size() > kMaxAddressText) return fail(SolAddressError{Kind::Invalid});
  const std::optional<Bytes> bytes = base58::decode(text);
  if (!bytes || bytes->size() > 32) return fail(SolAddressError{Kind::Invalid});
  // A version byte, a 20-byte hash and a 4-byte checksum make the 25 bytes of an older
  // Bitcoin-style address. Length alone decides; the checksum is not looked at.
  if (bytes->size() == 25) return fail(SolAddressError{Kind::BitcoinLike});
  if (bytes->size() != 32 || text.size() < 32) return fail(SolAddressError{Kind::Invalid});
  SolAddress out;
  std::copy(bytes->begin(), bytes->end(), out.bytes.begin());
  return out;
}

bool looks_like_bech32_typo(std::string_view text) {
  // Six characters cover the longest prefix, which has five. With position 0, substr accepts
  // shorter and empty text.
  const std::string lower = ascii_lower(text.substr(0, 6));
  for (std::string_view prefix : {"bc1", "tb1", "bcrt1", "ltc1", "tltc1", "rltc1"}) {
    if (lower.starts_with(prefix)) return true;
  }
  return false;
}

bool is_on_curve(const SolKey32& bytes) {
  return ed25519_field::decompress(bytes).has_value();
}

}  // namespace sol
}  // namespace solvenby
