// Ethereum addresses: the 20-byte account id, its EIP-55 text (mixed-case
// checksum over Keccak-256 of the 40 lower-case digits) and the strict
// parser of addresses a user types or pastes.
//
// The parser explains its refusals: before calling a text invalid it
// recognises the other coins' address forms the wallet handles (SLVB of any
// network, segwit of any human-readable part, base58 of Bitcoin-like coins
// and Solana) and names the coin. It checks the EIP-55 capitals when the
// text carries both cases, refuses the zero address, and tells the caller
// when the text carries no checksum at all. Pure functions; safe on any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::eth {

struct EthAddress {
  std::array<std::uint8_t, 20> bytes{};

  // The EIP-55 text: "0x" and 40 hex digits, 42 characters.
  std::string to_string() const;
  // Shown beside an address parsed with no_checksum set.
  static std::string_view no_checksum_warning();

  bool operator==(const EthAddress&) const = default;
  auto operator<=>(const EthAddress&) const = default;
};

struct EthAddressError {
  enum class Kind : std::uint8_t {
    SlvbAddress = 0,
    BitcoinLike = 1,
    Solana = 2,
    BadChecksum = 3,
    ZeroAddress = 4,
    Invalid = 5,
  };
  Kind kind = Kind::Invalid;

  std::string_view message() const;
  bool operator==(const EthAddressError&) const = default;
};

// The account id of a secp256k1 public key: the last 20 bytes of
// Keccak-256 over X || Y. Takes the 64 bytes X || Y or the 65-byte
// uncompressed form (0x04 first); any other input gives the zero address,
// which the parser refuses and no key has.
EthAddress address_from_public_key(ByteView public_key);

namespace address {

struct Parsed {
  EthAddress address;
  // True when the 40 digits hold letters all of one case, so a typo could
  // not be caught; false when the case is mixed (checked) or no letter.
  bool no_checksum = false;
};

// Parses a typed or pasted address, white space around it ignored.
// "0x" (or "0X") and 40 hex digits; mixed case must match EIP-55
// (BadChecksum), all zeros is ZeroAddress (after the checksum). 40 digits
// without the prefix are Invalid. Anything else is checked against the
// other coins' forms (SLVB, then segwit, then base58) before Invalid.
Result<Parsed, EthAddressError> parse_address(std::string_view text);

// True when the characters hold at least one ASCII lower-case and at least
// one upper-case letter.
bool has_mixed_case(std::string_view digits);

}  // namespace address
}  // namespace solvenby::eth
