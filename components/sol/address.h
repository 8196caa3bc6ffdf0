// Solana addresses: a 32-byte Ed25519 public key written in base58 with
// Bitcoin's alphabet, read from what the user typed with one refusal for
// each other coin's address a user is likely to paste by mistake, and the
// curve test that tells a key from a program-derived address.
//
// Pure values and functions, safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace solvenby {

using SolKey32 = std::array<std::uint8_t, 32>;

struct SolAddress {
  SolKey32 bytes{};

  // The base58 text, and nothing else.
  std::string fmt() const;
  bool operator==(const SolAddress&) const = default;
};

// Why a text is not a Solana address; message() is the sentence shown.
struct SolAddressError {
  enum class Kind : std::uint8_t {
    SlvbAddress = 0,
    BitcoinLike = 1,
    Ethereum = 2,
    Invalid = 3,
  };
  Kind kind = Kind::Invalid;

  std::string_view message() const;
  bool operator==(const SolAddressError&) const = default;
};

// "SOL works on test networks only until its security review".
std::string_view sol_testnet_only_text();

namespace sol {

// In this order: Unicode white space trimmed at both ends; a valid SLVB
// address of any network: SlvbAddress; "0x" or "0X" in front (two or more
// characters): Ethereum; a segwit address of at most 90 characters whose
// human-readable part is bc, tb, bcrt, ltc, tltc or rltc: BitcoinLike; over
// 44 characters: Invalid (not decoded); base58 of more than 32 bytes or with
// a character outside the alphabet: Invalid; 25 bytes: BitcoinLike; 32 bytes
// from 32 or more characters: the address; anything else Invalid. The curve
// is not tested.
Result<SolAddress, SolAddressError> parse_address(std::string_view text);

// Whether the text's lower-case form begins with bc1, tb1, bcrt1, ltc1,
// tltc1 or rltc1.
bool looks_like_bech32_typo(std::string_view text);

// Whether the 32 bytes decode as a compressed Edwards point by RFC 8032
// (y below p, an x for it, not x = 0 with the sign bit set). Small-order
// points are points.
bool is_on_curve(const SolKey32& bytes);

}  // namespace sol
}  // namespace solvenby
