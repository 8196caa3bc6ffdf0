// Signatures for the inputs of the wallet's own-chain transactions, and the
// spend conditions its swaps and inheritance plans lock coins with.
//
// Three lock forms: a key set (lock version 0, SpendCondition), a policy of
// key-set branches with waits (version 1, Policy) and the hash lock of
// swaps (version 2, HashLockCondition). For each, the signer checks that the
// condition is the one the spent output is locked to, computes the matching
// signature hash over the network magic, the transaction's id, the input
// index and the spent output, signs with the secret keys it is given and
// writes the witness into the transaction. Input witnesses are BIP-340
// Schnorr signatures over the 32-byte signature hash (no auxiliary
// randomness, so signing is deterministic); keys::sign_digest gives the
// compact low-S ECDSA signature used for votes and delegation records.
//
// Checks run in the order documented per function and the first failure is
// returned as a KeyError; a failure leaves every witness of the transaction
// as it was. Signing uses the wallet's blinded signing context
// (signing_context.h): RandomFailed when it cannot be made, reported where
// signing starts. Secret keys are only read. Results are functions of the
// arguments alone; safe on many threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "consensus/primitives/witness.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby {

// One signature entry of a witness: the signing key's position in the
// condition's key list and the 64-byte signature.
using KeySignature = SignatureEntry;

namespace sign {

// Signatures of `sighash` for a key set: the condition's keys are walked in
// order, each signed by the first given secret whose public key it is,
// until `threshold` entries exist (ascending positions, each key at most
// once). MissingKeys (made, threshold) when fewer can be made. Secrets that
// are not valid keys match nothing.
Result<std::vector<KeySignature>, KeyError> key_signatures(const SpendCondition& condition,
                                                           const Hash256& sighash,
                                                           std::span<const Secret> secrets);

// Input `index` spending an output locked to a key set. InputIndex, then
// ConditionMismatch (lock_v0 differs from the output's lock), then the
// errors of key_signatures. Writes the plain key witness.
Result<void, KeyError> sign_input_v0(Transaction& tx, std::size_t index, const TxOutput& spent,
                                     const SpendCondition& condition,
                                     std::span<const Secret> secrets, const NetworkParams& params);

// Input `index` spending an output locked to a policy, through branch
// `branch`. InputIndex, NeedsVersion3, ConditionMismatch, NoSuchBranch, then
// the errors of key_signatures. Writes the branch's key witness with its
// proof.
Result<void, KeyError> sign_input_v1(Transaction& tx, std::size_t index, const TxOutput& spent,
                                     const Policy& policy, std::size_t branch,
                                     std::span<const Secret> secrets, const NetworkParams& params);

// Input `index` spending a hash-locked output: with a secret the claim keys
// sign (path 0), without one the refund keys (path 1; the refund wait is
// the chain's to enforce). InputIndex, NeedsVersion3, ConditionMismatch,
// UnspendableHashLock (the condition does not validate), WrongSecret, then
// the errors of key_signatures. Writes the claim or refund witness.
Result<void, KeyError> sign_htlc_input(Transaction& tx, std::size_t index, const TxOutput& spent,
                                       const HashLockCondition& condition,
                                       const std::optional<std::array<std::uint8_t, 32>>& secret,
                                       std::span<const Secret> secrets,
                                       const NetworkParams& params);

}  // namespace sign

namespace swaps {

// The signed version-3 transaction moving a hash-locked coin at `outpoint`
// to `to_lock` less `fee`: one input, one payment output, lock time 0, no
// extensions. FeeTooLarge when the amount is not above the fee, then the
// errors of sign::sign_htlc_input.
Result<Transaction, KeyError> claim_input(const OutPoint& outpoint, const TxOutput& coin,
                                          const HashLockCondition& condition,
                                          const Hash256& to_lock, std::uint64_t fee,
                                          const std::optional<std::array<std::uint8_t, 32>>& secret,
                                          const Secret& key, const NetworkParams& params);

// The hash lock with the one-key claim and refund sets; UnspendableHashLock
// when it does not validate (a key that is no valid point).
Result<HashLockCondition, KeyError> contract_lock(const Hash256& hash, const PublicKey& claim_key,
                                                  const PublicKey& refund_key,
                                                  std::uint32_t refund_wait);

}  // namespace swaps

namespace hd {

// The wallet's contract for own swap n: contract_lock of the agreed hash,
// the other side's key as claim key, the key of KeyKind::Swap n as refund
// key and the agreed refund wait; or the error of the derivation.
Result<HashLockCondition, KeyError> swap_key(const WalletKeys& keys, std::uint32_t n,
                                             const Hash256& hash, std::uint32_t refund_wait,
                                             const PublicKey& other_key);

}  // namespace hd

namespace keys {

// The two-branch policy of an inheritance plan: the owner's keys at once,
// the heir's keys after `wait` blocks. NoSuchBranch for a wait of 0, for
// identical owner and heir sets, or when a set is not valid.
Result<Policy, KeyError> multisig_condition(const SpendCondition& owner, const SpendCondition& heir,
                                            std::uint32_t wait);

// The 64-byte compact ECDSA signature (RFC 6979 nonce, low S) of a 32-byte
// digest, signed as it is. InvalidSecretKey for a key that is not a valid
// secp256k1 secret.
Result<std::array<std::uint8_t, 64>, KeyError> sign_digest(const Secret& key,
                                                           const Hash256& digest);

}  // namespace keys

}  // namespace solvenby
