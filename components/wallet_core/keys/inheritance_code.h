// The two texts an inheritance plan passes between wallets by hand: the heir
// code (which key to leave the money to) and the claim code (which plan to
// watch and claim), and the shortest wait a plan may use.
//
// Both are bech32m texts (BIP-350, lower case when written). The
// human-readable part is the network's address prefix followed by "heir"
// or "claim"; the payload is the version byte 0x01 and the fields, integers
// u32 little-endian:
//   heir code  (38 bytes): 0x01, heir public key (33), heir key index
//   claim code (46 bytes): 0x01, claim public key (33), heir key index,
//                          wait in blocks, start height
//
// Reading trims ASCII whitespace at both ends and accepts the code in upper
// or lower case (not mixed). The checks run format and checksum first, then
// network, then version, then length, then the key, and the first failure
// decides the CodeError. Nothing of a refused text is kept. Pure functions;
// safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/witness.h"

namespace solvenby {

// Why a typed code was refused; message() is the sentence shown.
struct CodeError {
  enum Kind : std::uint8_t { Malformed = 0, OtherNetwork = 1, NewerVersion = 2 };
  Kind kind = Malformed;

  std::string_view message() const;
  bool operator==(const CodeError&) const = default;
};

struct HeirCode {
  PublicKey heir_key{};  // KeyKind::Heir at heir_key_index, in the heir's wallet
  std::uint32_t heir_key_index = 0;
  bool operator==(const HeirCode&) const = default;
};

struct ClaimCode {
  PublicKey claim_key{};             // KeyKind::Claim at the plan number, in the owner's wallet
  std::uint32_t heir_key_index = 0;  // copied from the heir code the plan was made for
  std::uint32_t wait = 0;            // in blocks
  std::uint32_t start_height = 0;    // the owner's chain height when the plan was prepared
  bool operator==(const ClaimCode&) const = default;
};

namespace inheritance {

inline constexpr std::size_t kHeirFieldsSize = 37;
inline constexpr std::size_t kClaimFieldsSize = 45;

// The network's address prefix followed by the suffix ("heir", "claim").
std::string code_hrp(const NetworkParams& params, std::string_view suffix);

std::string encode_heir(std::uint32_t heir_key_index, const PublicKey& heir_key,
                        const NetworkParams& params);
std::string encode_claim(const PublicKey& claim_key, std::uint32_t heir_key_index,
                         std::uint32_t wait, std::uint32_t start_height,
                         const NetworkParams& params);

Result<HeirCode, CodeError> decode_heir(const NetworkParams& params, std::string_view text);
Result<ClaimCode, CodeError> decode_claim(const NetworkParams& params, std::string_view text);

// The first 33 field bytes as a key; Malformed unless they form a valid
// one-key spend condition (a compressed secp256k1 point). Fewer than 33
// bytes are Malformed too.
Result<PublicKey, CodeError> read_code_key(ByteView fields);

// The shortest plan wait in blocks: twice the network's unlock delay
// (saturated at 2^32 - 1), raised to 129,600 (90 days) except on the
// regression-test network.
std::uint32_t min_claim_wait(const NetworkParams& params);

}  // namespace inheritance

namespace bech32 {

// The code text of the HRP code_hrp(params, suffix) and the payload 0x01
// followed by `fields`.
std::string encode_code(const NetworkParams& params, std::string_view suffix, ByteView fields);

// The field bytes (without the version byte) of a code text of this
// network and suffix whose fields are `expected_len` bytes long.
Result<Bytes, CodeError> decode_data(const NetworkParams& params, std::string_view suffix,
                                     std::string_view text, std::size_t expected_len);

}  // namespace bech32

}  // namespace solvenby
