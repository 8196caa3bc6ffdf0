/*
 * Produces signatures and witnesses for three kinds of lock, and builds the hash locks and
 * inheritance policies those witnesses later spend. The input signers share one shape: check the
 * index, check that the given condition hashes to the spent output's lock, compute the signature
 * hash, collect signatures through sign::key_signatures, and assign the witness last. That final
 * position is what keeps a failed call from leaving a half-written input. swaps::claim_input
 * builds a transaction and hands it to sign::sign_htlc_input, while hd::swap_key derives a key and
 * hands it to swaps::contract_lock. Failures a caller can cause come back as KeyError; library
 * failures that valid keys rule out abort the process.
 */
#include "wallet_core/keys/input_signing.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/hashes.h"
#include "wallet_core/keys/signing_context.h"

namespace solvenby {
namespace {

// Ends the process without unwinding, so destructors do not run. Use it just for states that no
// input can bring about, and never put secret material in the text.
[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

// BIP-340 signature of a 32-byte hash; the secret has already given a
// public key, so a refusal here is a broken library, not bad input.
SchnorrSignature schnorr_sign(const secp256k1_context* ctx, const Secret& secret,
                              const Hash256& message) {
  secp256k1_keypair keypair;
  if (!secp256k1_keypair_create(ctx, &keypair, secret.data()))
    fatal("a secret key that has a public key makes a key pair");
  SchnorrSignature sig{};
  const int ok = secp256k1_schnorrsig_sign32(ctx, sig.data(), message.data(), &keypair, nullptr);
  // The key pair contains the secret, so it is wiped before the result is looked at, on success
  // and failure alike. sodium_memzero is used because a plain memset of a dying local may be
  // optimised away.
  sodium_memzero(&keypair, sizeof keypair);
  if (!ok) fatal("BIP-340 signing with a valid key pair cannot fail");
  return sig;
}

bool is_zero_key(const PublicKey& key) {
  return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

KeyError error(KeyError::Kind k) {
  return KeyError::of(k);
}

// Input index check shared by the three signers; the sighash takes a u32
// index, which every index below the input count fits.
Result<std::uint32_t, KeyError> checked_index(const Transaction& tx, std::size_t index) {
  if (index >= tx.inputs.size()) return fail(KeyError::input_index(index));
  return static_cast<std::uint32_t>(index);
}

}  // namespace

namespace sign {

Result<std::vector<KeySignature>, KeyError> key_signatures(const SpendCondition& condition,
                                                           const Hash256& sighash,
                                                           std::span<const Secret> secrets) {
  // Made before the public keys, so a failed blinding draw is reported as
  // such rather than as keys that match nothing.
  const secp256k1_context* ctx = SOLVENBY_TRY(keys::signing_context());
  // publics[i] belongs to secrets[i]; the matching loop below relies on the two lists staying in
  // step.
  std::vector<PublicKey> publics;
  publics.reserve(secrets.size());
  for (const Secret& s : secrets) publics.push_back(keys::public_key_33(s));

  std::vector<KeySignature> out;
  out.reserve(condition.threshold);
  // For a 2-of-3 set A, B, C and secrets for C and A, the walk gives entries at positions 0 and 2,
  // whatever order the secrets came in. With the secret for C alone it ends with one entry and
  // reports missing_keys(1, 2).
  for (std::size_t pos = 0; pos < condition.keys.size(); ++pos) {
    if (out.size() >= condition.threshold) break;
    const PublicKey& key = condition.keys[pos];
    // An invalid secret shows as the all-zero key, which must never match,
    // even in a (malformed) condition that lists such a key.
    if (is_zero_key(key)) continue;
    // Positions above 255 cannot be written in an entry; the chain's key
    // sets hold at most 15 keys, so such a condition is signed no further.
    if (pos > 0xFF) break;
    for (std::size_t i = 0; i < secrets.size(); ++i) {
      if (publics[i] != key) continue;
      out.push_back({static_cast<std::uint8_t>(pos), schnorr_sign(ctx, secrets[i], sighash)});
      // One signature per position is enough, so a secret passed twice does not add a second entry
      // for the same key.
      break;
    }
  }
  if (out.size() < condition.threshold)
    return fail(KeyError::missing_keys(out.size(), condition.threshold));
  return out;
}

Result<void, KeyError> sign_input_v0(Transaction& tx, std::size_t index, const TxOutput& spent,
                                     const SpendCondition& condition,
                                     std::span<const Secret> secrets, const NetworkParams& params) {
  const std::uint32_t at = SOLVENBY_TRY(checked_index(tx, index));
  // The output stores a lock and not the keys behind it, so the lock is recomputed from the
  // condition. Without this check a wrong condition would still be signed and give a witness that
  // does not fit the output.
  if (condition.lock_v0() != spent.lock) return fail(error(KeyError::Kind::ConditionMismatch));
  const Hash256 sighash = Transaction::sighash_v1(params.magic, tx.txid(), at, spent);
  std::vector<KeySignature> sigs = SOLVENBY_TRY(key_signatures(condition, sighash, secrets));

  Witness w;
  w.threshold = condition.threshold;
  w.keys = condition.keys;
  w.signatures = std::move(sigs);
  // Everything that can return an error is done by now, so the old witness is replaced only by a
  // complete one.
  tx.inputs[index].witness = std::move(w);
  return {};
}

Result<void, KeyError> sign_input_v1(Transaction& tx, std::size_t index, const TxOutput& spent,
                                     const Policy& policy, std::size_t branch,
                                     std::span<const Secret> secrets, const NetworkParams& params) {
  const std::uint32_t at = SOLVENBY_TRY(checked_index(tx, index));
  if (tx.version != 3) return fail(error(KeyError::Kind::NeedsVersion3));
  if (SpendCondition::lock_v1_of(policy) != spent.lock)
    return fail(error(KeyError::Kind::ConditionMismatch));
  // The proof supplies both the branch's key set, used for signing, and the extension placed in
  // the witness. It is empty when the policy has no such branch.
  std::optional<BranchProof> proof = SpendCondition::branch_proof(policy, branch);
  if (!proof) return fail(error(KeyError::Kind::NoSuchBranch));

  // The branch index is an input to the hash, so it has to come from the same proof whose
  // extension goes into the witness.
  const Hash256 sighash =
      Transaction::sighash_v2(params.magic, tx.txid(), at, spent, proof->extension.index);
  const SpendCondition& keys = proof->branch.keys;
  std::vector<KeySignature> sigs = SOLVENBY_TRY(key_signatures(keys, sighash, secrets));

  Witness w;
  w.threshold = keys.threshold;
  w.keys = keys.keys;
  w.signatures = std::move(sigs);
  // The keys reference points into proof->branch, which this move of proof->extension leaves
  // alone.
  w.extension = std::move(proof->extension);
  tx.inputs[index].witness = std::move(w);
  return {};
}

Result<void, KeyError> sign_htlc_input(Transaction& tx, std::size_t index, const TxOutput& spent,
                                       const HashLockCondition& condition,
                                       const std::optional<std::array<std::uint8_t, 32>>& secret,
                                       std::span<const Secret> secrets,
                                       const NetworkParams& params) {
  const std::uint32_t at = SOLVENBY_TRY(checked_index(tx, index));
  if (tx.version != 3) return fail(error(KeyError::Kind::NeedsVersion3));
  if (condition.lock_id() != spent.lock) return fail(error(KeyError::Kind::ConditionMismatch));
  // Runs after the lock comparison, so a condition that belongs to another output is reported as
  // ConditionMismatch even if it is also invalid.
  if (!condition.validate()) return fail(error(KeyError::Kind::UnspendableHashLock));

  SpendCondition keys;
  std::uint8_t path = 0;
  if (secret) {
    // Comparing the preimage's SHA-256 with the condition's hash here stops a wrong secret before
    // any signature is made. Leaving the secret out is not an error; it selects the refund side.
    if (hashes::sha256(*secret) != condition.hash) return fail(error(KeyError::Kind::WrongSecret));
    keys.threshold = condition.claim_threshold;
    keys.keys = condition.claim_keys;
  } else {
    path = 1;
    keys.threshold = condition.refund_threshold;
    keys.keys = condition.refund_keys;
  }

  // The path number must agree with the witness chosen below: 0 goes with claim_witness, 1 with
  // refund_witness.
  const Hash256 sighash = Transaction::sighash_v3(params.magic, tx.txid(), at, spent, path);
  std::vector<KeySignature> sigs = SOLVENBY_TRY(key_signatures(keys, sighash, secrets));
  tx.inputs[index].witness = secret ? condition.claim_witness(*secret, std::move(sigs))
                                    : condition.refund_witness(std::move(sigs));
  return {};
}

}  // namespace sign

namespace swaps {

Result<Transaction, KeyError> claim_input(const OutPoint& outpoint, const TxOutput& coin,
                                          const HashLockCondition& condition,
                                          const Hash256& to_lock, std::uint64_t fee,
                                          const std::optional<std::array<std::uint8_t, 32>>& secret,
                                          const Secret& key, const NetworkParams& params) {
  // Amounts are unsigned, so a fee above the amount would wrap to a huge output. Equality is
  // refused too, as it would leave nothing to pay: with an amount of 1,000 a fee of 999 passes and
  // leaves 1, while 1,000 fails.
  if (coin.amount <= fee) return fail(error(KeyError::Kind::FeeTooLarge));

  Transaction tx;
  // sign_htlc_input refuses other versions, so this must be set before the call below.
  tx.version = 3;
  tx.lock_time = 0;
  TxInput in;
  in.prevout = outpoint;
  in.witness.threshold = condition.claim_threshold;
  in.witness.keys = condition.claim_keys;
  tx.inputs.push_back(std::move(in));
  TxOutput out;
  out.amount = coin.amount - fee;
  out.lock = to_lock;
  out.kind = OutputKind::Payment{};
  tx.outputs.push_back(std::move(out));

  // Despite the function's name, an empty secret takes the refund path here, and key must then be
  // a refund key. Only one key is passed, so a condition whose chosen side needs two signatures
  // fails with MissingKeys. On failure the local transaction is discarded.
  SOLVENBY_TRY(sign::sign_htlc_input(tx, 0, coin, condition, secret, std::span(&key, 1), params));
  return tx;
}

Result<HashLockCondition, KeyError> contract_lock(const Hash256& hash, const PublicKey& claim_key,
                                                  const PublicKey& refund_key,
                                                  std::uint32_t refund_wait) {
  // Both sides go through SpendCondition::single so that threshold and key list come from the same
  // place as for ordinary one-key locks.
  const SpendCondition claim = SpendCondition::single(claim_key);
  const SpendCondition refund = SpendCondition::single(refund_key);
  HashLockCondition c;
  c.hash = hash;
  c.claim_threshold = claim.threshold;
  c.claim_keys = claim.keys;
  c.refund_wait = refund_wait;
  c.refund_threshold = refund.threshold;
  c.refund_keys = refund.keys;
  if (!c.validate()) return fail(error(KeyError::Kind::UnspendableHashLock));
  return c;
}

}  // namespace swaps

namespace hd {

Result<HashLockCondition, KeyError> swap_key(const WalletKeys& keys, std::uint32_t n,
                                             const Hash256& hash, std::uint32_t refund_wait,
                                             const PublicKey& other_key) {
  Secret own = SOLVENBY_TRY(derive_key(keys, KeyKind::Swap, n));
  const PublicKey refund_key = keys::public_key_33(own);
  // Only the public key is needed from here on, so the secret is erased before contract_lock runs
  // and is gone whether or not that succeeds.
  keys::erase_secret(own);
  // The order of the two keys decides who can do what: the other side claims with the preimage,
  // this wallet gets the refund. Swapping them would still compile, as both are PublicKey.
  return swaps::contract_lock(hash, other_key, refund_key, refund_wait);
}

}  // namespace hd

namespace keys {

Result<Policy, KeyError> multisig_condition(const SpendCondition& owner, const SpendCondition& heir,
                                            std::uint32_t wait) {
  // A wait of 0 would let the heir spend as early as the owner, and with identical sets the second
  // branch would add nobody.
  if (wait == 0 || owner == heir) return fail(error(KeyError::Kind::NoSuchBranch));
  Policy policy;
  // The owner's branch is pushed first with no wait, the heir's second. sign_input_v1 selects a
  // branch by its position in the policy it is given.
  policy.branches.push_back({owner, 0});
  policy.branches.push_back({heir, wait});
  auto checked = SpendCondition::check_branches(std::move(policy));
  if (!checked) return fail(error(KeyError::Kind::NoSuchBranch));
  // Hands on the policy that check_branches returned; the local one was moved from and must not be
  // used again.
  return std::move(*checked);
}

Result<std::array<std::uint8_t, 64>, KeyError> sign_digest(const Secret& key,
                                                           const Hash256& digest) {
  // Checked before the context is made, so a bad key is reported as InvalidSecretKey even when the
  // context would fail as well. It also keeps a bad key from reaching the abort below.
  if (!is_valid_secret(key.view())) return fail(error(KeyError::Kind::InvalidSecretKey));
  const secp256k1_context* ctx = SOLVENBY_TRY(signing_context());
  secp256k1_ecdsa_signature sig;
  // The default nonce function is RFC 6979 with HMAC-SHA-256, and the
  // signer always produces the lower-half s.
  if (!secp256k1_ecdsa_sign(ctx, &sig, digest.data(), key.data(), secp256k1_nonce_function_rfc6979,
                            nullptr))
    fatal("ECDSA signing with a valid key cannot fail");
  std::array<std::uint8_t, 64> out{};
  // Compact form is r then s, 32 big-endian bytes each, which fills the 64-byte array exactly.
  secp256k1_ecdsa_signature_serialize_compact(ctx, out.data(), &sig);
  return out;
}

}  // namespace keys

}  // namespace solvenby
