/*
 * Turns 20-byte Ethereum account ids into checksummed text and back, and derives them from public
 * keys. Printing and parsing share one checksum routine, so the capitals printed here pass the
 * parser's test. The parser trims its input and takes one of two routes: text starting with 0x is
 * judged wholly as an Ethereum address, while anything else is bound to be refused, and the other
 * coins' decoders only pick the error.
 */
#include "eth/address.h"

#include <algorithm>

#include <optional>

#include "common/base58.h"
#include "common/hex.h"
#include "common/keccak.h"
#include "common/unicode_props.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/segwit.h"

namespace solvenby::eth {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view s) { return std::all_of(s.begin(), s.end(), is_hex_digit); }

// The 40 EIP-55 digits of an address.
std::string checksummed_digits(const EthAddress& a) {
  std::string digits = hex::encode(a.bytes);
  const auto digest = keccak::keccak256(as_bytes(digits));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Digit i is paired with half-byte i of the hash, high half first: digit 5 reads the low half
    // of digest[2]. Only the first 20 hash bytes are used.
    const std::uint8_t nibble = (i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 0x0f;
    if (nibble >= 8 && digits[i] >= 'a' && digits[i] <= 'f') {
      digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
    }
  }
  return digits;
}

bool is_slvb(std::string_view t) {
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    if (solvenby::address::decode(NetworkParams::of(n).address_prefix, t)) return true;
  }
  return false;
}

// A base58 text that decodes (Bitcoin's alphabet) into 32 bytes from at
// least 32 characters (Solana), or 25 bytes from at least 26 (a legacy
// Bitcoin, Litecoin or Dogecoin address; its checksum is not verified).
std::optional<EthAddressError::Kind> base58_coin(std::string_view t) {
  // 32 bytes never need more than 44 base58 characters, so longer text is dropped before the
  // decoding work.
  if (t.size() > 44) return std::nullopt;
  const std::optional<Bytes> bytes = base58::decode(t);
  if (!bytes || bytes->size() > 32) return std::nullopt;
  if (bytes->size() == 32 && t.size() >= 32) return EthAddressError::Kind::Solana;
  // Twenty-five '1' characters decode to 25 zero bytes, and the 26-character minimum keeps them
  // out.
  if (bytes->size() == 25 && t.size() >= 26) return EthAddressError::Kind::BitcoinLike;
  return std::nullopt;
}

}  // namespace

std::string EthAddress::to_string() const { return "0x" + checksummed_digits(*this); }

std::string_view EthAddress::no_checksum_warning() {
  return "this address has no checksum (its letters are all one case), so a typo can't be "
         "caught. Check every character: money sent to the wrong address can't come back";
}

std::string_view EthAddressError::message() const {
  switch (kind) {
    case Kind::SlvbAddress:
      return "this is a Solvenby (SLVB) address, not an Ethereum address";
    case Kind::BitcoinLike:
      return "this is a Bitcoin, Litecoin or Dogecoin address, not an Ethereum address";
    case Kind::Solana:
      return "this is a Solana address, not an Ethereum address";
    case Kind::BadChecksum:
      return "this address's capital letters don't match its checksum: it has a typo. Copy it "
             "again from where it came from";
    case Kind::ZeroAddress:
      return "this is Ethereum's zero address: no one can ever spend money sent to it";
    case Kind::Invalid:
      break;
  }
  return "not a valid Ethereum address (it should be 0x and 40 letters and digits)";
}

EthAddress address_from_public_key(ByteView public_key) {
  EthAddress a;
  ByteView xy = public_key;
  // The hash covers X and Y alone, so the 0x04 marker is dropped first. 65 bytes with another
  // first byte fall through to the zero address.
  if (public_key.size() == 65 && public_key[0] == 0x04) {
    xy = public_key.subspan(1);
  } else if (public_key.size() != 64) {
    return a;
  }
  const auto digest = keccak::keccak256(xy);
  std::copy(digest.begin() + 12, digest.end(), a.bytes.begin());
  return a;
}

namespace address {

bool has_mixed_case(std::string_view digits) {
  bool lower = false;
  bool upper = false;
  for (char c : digits) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  return lower && upper;
}

Result<Parsed, EthAddressError> parse_address(std::string_view text) {
  using Kind = EthAddressError::Kind;
  const std::string_view t = unicode::trim_white_space(text);
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    const std::string_view digits = t.substr(2);
    // Exactly 40 hex digits fill the 20 bytes, so this must hold before decoding.
    if (digits.size() != 40 || !all_hex(digits)) return std::unexpected(EthAddressError{Kind::Invalid});
    Parsed p;
    hex::decode_into(digits, p.address.bytes);
    const bool mixed = has_mixed_case(digits);
    // One-case text skips the comparison, since it claims no checksum and would usually fail it.
    if (mixed && checksummed_digits(p.address) != digits) {
      return std::unexpected(EthAddressError{Kind::BadChecksum});
    }
    if (std::all_of(p.address.bytes.begin(), p.address.bytes.end(),
                    [](std::uint8_t b) { return b == 0; })) {
      return std::unexpected(EthAddressError{Kind::ZeroAddress});
    }
    // Comparing with '9' is enough because all_hex has passed, and both cases of letters sort
    // above the digits in ASCII.
    const bool letters = std::any_of(digits.begin(), digits.end(),
                                     [](char c) { return c > '9'; });
    p.no_checksum = letters && !mixed;
    return p;
  }
  // Must come before the coin checks: ten 1s followed by thirty other hex digits can decode to 32
  // base58 bytes and would be called a Solana address.
  if (t.size() == 40 && all_hex(t)) return std::unexpected(EthAddressError{Kind::Invalid});
  if (is_slvb(t)) return std::unexpected(EthAddressError{Kind::SlvbAddress});
  // Placed after the SLVB check so that the cap can't hide such an address. 90 characters is the
  // bech32 limit.
  if (t.size() > 90) return std::unexpected(EthAddressError{Kind::Invalid});
  if (segwit::decode(t)) return std::unexpected(EthAddressError{Kind::BitcoinLike});
  if (const auto coin = base58_coin(t)) return std::unexpected(EthAddressError{*coin});
  return std::unexpected(EthAddressError{Kind::Invalid});
}

}  // namespace address
}  // namespace solvenby::eth
