// Spend conditions and their lock ids, and the checks that open a coin.
//
// An output carries only the lock id of its condition: a key set
// (SpendCondition, tag "SLVB/lock/v0"), a policy of 1 to 4 key-set branches
// with waits in blocks ("SLVB/lock/v1" over "SLVB/branch/v1" hashes), or a
// program of version v ("SLVB/lock/v<v>" over the program bytes), of which
// version 2 is the hash lock used by swaps. The spender reveals the
// condition in the witness; verify_input recomputes the lock id, compares it
// with the coin and checks each BIP-340 signature over the signature hash.
//
// Every check returns the first broken rule as a TxError; the variants that
// carry an input index carry the index of the input being checked. All
// functions are pure and may run on many threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/signatures.h"
#include "consensus/primitives/transaction.h"
#include "consensus/primitives/witness.h"

namespace solvenby {

struct Policy;
struct BranchProof;

// A key set: threshold and 33-byte compressed keys.
struct SpendCondition {
  std::uint8_t threshold = 1;
  std::vector<PublicKey> keys;

  // The one-key set of an ordinary address.
  static SpendCondition single(const PublicKey& key);

  // 1..15 keys, 1 <= threshold <= keys, keys strictly ascending, each a
  // valid compressed point; else BadCondition.
  Result<void, TxError> check_keys() const;

  // tagged_hash("SLVB/lock/v0", u8 threshold, u32 key count, keys).
  Hash256 lock_v0() const;
  // tagged_hash("SLVB/branch/v1", u32 wait, u8 threshold, u32 key count, keys).
  static Hash256 branch_hash(std::uint32_t wait, std::uint8_t threshold,
                             std::span<const PublicKey> keys);
  // tagged_hash("SLVB/lock/v1", u8 min(count, 255), the branch hashes).
  static Hash256 lock_v1(std::span<const Hash256> branch_hashes);
  // lock_v1 of the hashes of a policy's branches.
  static Hash256 lock_v1_of(const Policy& policy);
  // The policy unchanged when it has 1 to 4 branches, each a valid key set;
  // else BadCondition.
  static Result<Policy, TxError> check_branches(Policy policy);
  // The branch witness extension for signing through branch `index`: the
  // other branches' hashes in order. Nothing when the index is not below the
  // branch count or not below 256.
  static std::optional<BranchProof> branch_proof(const Policy& policy, std::size_t index);
  // branch_proof for every branch in order (at most the first 256).
  static std::vector<BranchProof> branch_proofs(const Policy& policy);

  // The lock id a witness reveals: lock_v0 of a plain witness's keys; for a
  // branch witness, lock_v1 of the proof with the revealed branch's hash
  // inserted at its index; for a program, the tagged hash of the program
  // under "SLVB/lock/v<version>". Nothing for a branch index above the
  // proof length (no position to insert at).
  static std::optional<Hash256> lock_id(const Witness& witness);

  bool operator==(const SpendCondition&) const = default;
};

// A key set usable once the coin is at least `wait` blocks old.
struct PolicyBranch {
  SpendCondition keys;
  std::uint32_t wait = 0;
  Hash256 hash() const { return SpendCondition::branch_hash(wait, keys.threshold, keys.keys); }
  bool operator==(const PolicyBranch&) const = default;
};

struct Policy {
  std::vector<PolicyBranch> branches;
  bool operator==(const Policy&) const = default;
};

struct BranchProof {
  PolicyBranch branch;
  Witness::Branch extension;  // index, the branch's wait, the other hashes
};

// The swap condition (lock version 2): claim with the SHA-256 preimage of
// `hash` and the claim keys, or refund with the refund keys once the coin is
// `refund_wait` blocks old.
struct HashLockCondition {
  Hash256 hash{};
  std::uint8_t claim_threshold = 1;
  std::vector<PublicKey> claim_keys;
  std::uint32_t refund_wait = 0;
  std::uint8_t refund_threshold = 1;
  std::vector<PublicKey> refund_keys;

  static constexpr std::size_t kMaxEncoding = 1024;

  // hash, u8 claim threshold, u32 count and claim keys, u32 refund wait,
  // u8 refund threshold, u32 count and refund keys.
  Bytes encode() const;
  // The exact inverse; key lists of at most 15 keys and no bytes left over,
  // else BadHashLock.
  static Result<HashLockCondition, TxError> decode(ByteView bytes);
  // Encoding at most 1,024 bytes and both key sets valid; else BadHashLock.
  Result<void, TxError> validate() const;
  // decode, then validate.
  static Result<HashLockCondition, TxError> parse(ByteView bytes);
  // tagged_hash("SLVB/lock/v2", encode()): the same lock id a version-2
  // program witness of this encoding reveals.
  Hash256 lock_id() const;

  // Program witnesses of version 2 whose program is encode(); items
  // [0x00, secret, signature list] to claim, [0x01, signature list] to
  // refund.
  Witness claim_witness(const std::array<std::uint8_t, 32>& secret,
                        std::vector<SignatureEntry> signatures) const;
  Witness refund_witness(std::vector<SignatureEntry> signatures) const;

  // The items of a hash-lock witness read back: exactly two items starting
  // with 0x01 (refund) or exactly three starting with 0x00 with a 32-byte
  // secret (claim); the signature list at most 15 entries and ending exactly
  // at its item's end. Anything else is BadHashLock.
  struct Spend {
    bool refund = false;
    std::array<std::uint8_t, 32> secret{};  // claim only
    std::vector<SignatureEntry> signatures;
  };
  static Result<Spend, TxError> decode_witness(std::span<const Bytes> items);

  // What a verified hash-lock spend used.
  struct Outcome {
    bool refund = false;
    std::uint32_t refund_wait = 0;  // the condition's wait when refund
  };
  // Full verification of a version-2 program spend: program and items
  // decode (BadHashLock); the secret hashes to `hash` (WrongSecret) or the
  // coin's age reaches the refund wait (TooSoon); the condition validates
  // (BadHashLock); the chosen path's signature list fits its key set
  // (BadSignatureList); every signature verifies over sighash_v3 with path
  // 0 or 1 (BadPubkey, BadSignature). With `deferred` given, the signature
  // checks are appended to it as jobs tagged with `tx_index` instead of run,
  // and the caller owes them.
  static Result<Outcome, TxError> verify_spend(
      const Hash256& txid, std::uint32_t input_index, const TxOutput& spent,
      std::uint64_t coin_height, std::uint64_t spending_height, std::uint32_t magic,
      ByteView program, std::span<const Bytes> items,
      std::vector<signatures::SchnorrJob>* deferred = nullptr, std::size_t tx_index = 0);

  bool operator==(const HashLockCondition&) const = default;
};

// The message a stake's deposit signature signs, 120 bytes: finality key,
// the output's lock, the reward lock, u64 amount. Nothing for an output that
// is not a stake.
struct StakeDeposit {
  static std::optional<std::array<std::uint8_t, 120>> message(const TxOutput& stake_output);
};

namespace validate {

// Checks input `input_index` of `tx` against the output it spends: the lock
// id the witness reveals must equal the coin's lock (WrongCondition); a
// program witness is then accepted here (version 2 is verified by
// HashLockCondition::verify_spend where the hash lock is active); otherwise
// every signature is checked over sighash_v1 (plain) or sighash_v2 (branch)
// with the network's magic: a key index out of range is BadSignatureList, a
// key that does not parse BadPubkey, a failed verification BadSignature.
// Expects a witness that passed Witness::check; an index outside the
// inputs is MissingInput.
Result<void, TxError> verify_input(const Transaction& tx, const Hash256& txid,
                                   std::uint32_t input_index, const TxOutput& spent,
                                   const NetworkParams& params);

// How verify_input treats the signatures: `keys` are the points of the
// witness's keys in key order as Witness::check parsed them (any other
// length, empty included, has them parsed here); with `deferred` given, each
// signature check is appended to it as a job tagged with `tx_index` and the
// input instead of run, and the caller owes the jobs, a failing one being
// BadSignature of its input. Every other rule is still checked at once.
struct SignaturePlan {
  std::span<const signatures::ParsedKey> keys;
  std::vector<signatures::SchnorrJob>* deferred = nullptr;
  std::size_t tx_index = 0;
};
Result<void, TxError> verify_input(const Transaction& tx, const Hash256& txid,
                                   std::uint32_t input_index, const TxOutput& spent,
                                   const NetworkParams& params, const SignaturePlan& plan);

}  // namespace validate
}  // namespace solvenby
