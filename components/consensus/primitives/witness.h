// The witness of a transaction input: what the spender reveals to open the
// coin. A key part (threshold, keys, BIP-340 signatures by key index) and an
// extension: none (a plain witness), a policy branch (index, wait and the
// hashes of the other branches) or a program (version 2..255, program bytes
// and data items; the key part is then empty).
//
// Two encodings: the key witness alone (inputs of transactions of any
// version other than 3), and the kind-byte form of version-3 transactions
// (0x00 plain, 0x01 branch, 0x02..0xFF program of that version). Decoders
// check every count and length against its cap before allocating and never
// reserve more than the remaining input can hold.
//
// Values are plain data, safe to copy and share between threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/crypto/keys.h"

namespace solvenby {

namespace signatures {
struct ParsedKey;
}  // namespace signatures

// One signature of a witness: the position of its key in the revealed key
// list and the signature.
struct SignatureEntry {
  std::uint8_t key_index = 0;
  SchnorrSignature signature{};

  void encode(codec::Writer& w) const;
  static Decoded<SignatureEntry> decode(codec::Reader& r);
  bool operator==(const SignatureEntry&) const = default;
};

namespace witness_limits {
inline constexpr std::uint32_t kMaxKeys = 15;
inline constexpr std::uint32_t kMaxSignatures = 15;
inline constexpr std::uint32_t kMaxProof = 3;
inline constexpr std::uint32_t kMaxProgram = 1024;
inline constexpr std::uint32_t kMaxItems = 16;
inline constexpr std::uint32_t kMaxItemBytes = 4096;
}  // namespace witness_limits

// Whether a threshold and keys form a valid key set: 1 to 15 keys, threshold
// between 1 and the key count, keys strictly ascending over all 33 bytes (no
// key twice), every key a compressed secp256k1 point. When `parsed` is given
// and the set is valid, the keys' points are appended to it in key order (on
// failure it may hold some of them).
bool is_valid_key_set(std::uint8_t threshold, std::span<const PublicKey> keys,
                      std::vector<signatures::ParsedKey>* parsed = nullptr);

// A signature list on its own: u32 count (at most 15), then per signature
// the u8 key index and the 64 bytes. Shared by the key witness and the
// hash-lock items.
void encode_signature_list(codec::Writer& w, const std::vector<SignatureEntry>& sigs);
Decoded<std::vector<SignatureEntry>> decode_signature_list(codec::Reader& r);

struct Witness {
  // The used policy branch: its index among the branches, its wait, and the
  // hashes of the other branches in branch order.
  struct Branch {
    std::uint8_t index = 0;
    std::uint32_t wait = 0;
    std::vector<Hash256> proof;
    bool operator==(const Branch&) const = default;
  };
  // A program of version 2..255 with its data items.
  struct Program {
    std::uint8_t version = 2;
    Bytes program;
    std::vector<Bytes> items;
    bool operator==(const Program&) const = default;
  };

  std::uint8_t threshold = 0;
  std::vector<PublicKey> keys;
  std::vector<SignatureEntry> signatures;
  std::variant<std::monostate, Branch, Program> extension;

  bool is_plain() const { return std::holds_alternative<std::monostate>(extension); }
  const Branch* branch() const { return std::get_if<Branch>(&extension); }
  const Program* program() const { return std::get_if<Program>(&extension); }

  // Key witness: u8 threshold, u32 key count (<= 15) and the keys, then the
  // signature list. The extension is not written (callers of versions other
  // than 3 only ever carry plain witnesses).
  void encode(codec::Writer& w) const;
  // Reads a key witness; the result is a plain witness.
  static Decoded<Witness> decode(codec::Reader& r);

  // The version-3 form: kind byte, then the kind's body. A program whose
  // version is 0 or 1 cannot be expressed here and is written with the kind
  // byte of its version, so it reads back as something else; the witness
  // check refuses such programs before they are ever encoded by the wallet.
  void encode_v3(codec::Writer& w) const;
  static Decoded<Witness> decode_v3(codec::Reader& r);

  // The context-free check, first failure wins: a program must have version
  // 2 or above, fit its caps and carry an empty key part (BadWitness); a
  // branch's proof holds at most 3 hashes and its index is at most the proof
  // length (BadWitness); then the key part must be a valid key set
  // (BadCondition) with exactly threshold signatures whose key indices
  // ascend strictly and stay below the key count (BadSignatureList). When
  // `parsed` is given the key part's points are appended to it, in key
  // order, so the signature checks need not parse the keys again.
  Result<void, TxError> check(std::vector<signatures::ParsedKey>* parsed = nullptr) const;

  bool operator==(const Witness&) const = default;
};

}  // namespace solvenby
