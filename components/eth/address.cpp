#include "eth/address.h"

#include <algorithm>

#include "common/hex.h"
#include "common/keccak.h"
#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/bech32m.h"
#include "consensus/rules/network_params.h"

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

// A segwit address of any human-readable part (BIP-173 and BIP-350): the
// checksum that fits the witness version, a program of valid length and
// padding.
bool is_segwit(std::string_view t) {
  const auto checked = bech32m::decode_either(t);
  if (!checked || checked->parts.data.empty()) return false;
  const std::uint8_t version = checked->parts.data[0];
  if (version > 16) return false;
  const auto want = version == 0 ? bech32m::Checksum::Bech32 : bech32m::Checksum::Bech32m;
  if (checked->checksum != want) return false;
  const std::span<const std::uint8_t> values(checked->parts.data.begin() + 1,
                                             checked->parts.data.end());
  // Padding: fewer than five bits left over, all of them zero.
  const std::size_t bits = values.size() * 5;
  if (bits % 8 >= 5) return false;
  const Bytes program = bech32m::from_5bit(values);
  if (bits % 8 != 0) {
    const std::uint8_t last = values.back();
    const unsigned pad = static_cast<unsigned>(bits % 8);
    if ((last & ((1u << pad) - 1u)) != 0) return false;
  }
  if (program.size() < 2 || program.size() > 40) return false;
  if (version == 0 && program.size() != 20 && program.size() != 32) return false;
  return true;
}

}  // namespace

std::string EthAddress::to_string() const { return "0x" + checksummed_digits(*this); }

std::string_view EthAddress::no_checksum_warning() {
  return "this address has no checksum (its letters are all one case), so a typo can't be "
         "caught. Check every character: ETH sent to the wrong address can't come back";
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
    if (digits.size() != 40 || !all_hex(digits)) return std::unexpected(EthAddressError{Kind::Invalid});
    Parsed p;
    hex::decode_into(digits, p.address.bytes);
    const bool mixed = has_mixed_case(digits);
    if (mixed && checksummed_digits(p.address) != digits) {
      return std::unexpected(EthAddressError{Kind::BadChecksum});
    }
    if (std::all_of(p.address.bytes.begin(), p.address.bytes.end(),
                    [](std::uint8_t b) { return b == 0; })) {
      return std::unexpected(EthAddressError{Kind::ZeroAddress});
    }
    const bool letters = std::any_of(digits.begin(), digits.end(),
                                     [](char c) { return c > '9'; });
    p.no_checksum = letters && !mixed;
    return p;
  }
  if (t.size() == 40 && all_hex(t)) return std::unexpected(EthAddressError{Kind::Invalid});
  if (is_slvb(t)) return std::unexpected(EthAddressError{Kind::SlvbAddress});
  if (t.size() > 90) return std::unexpected(EthAddressError{Kind::Invalid});
  if (is_segwit(t)) return std::unexpected(EthAddressError{Kind::BitcoinLike});
  return std::unexpected(EthAddressError{Kind::Invalid});
}

}  // namespace address
}  // namespace solvenby::eth
