/*
 * Tests signing of transaction inputs for key sets, policies with branches and hash locks, along
 * with the builders of those conditions and ECDSA digests. In the usual path small fixed keys make
 * a condition, its lock goes into the output being spent, the signer fills in one input's witness,
 * and chain_check puts the result through the encoding and the consensus check. Refusal tests run
 * tables of bad input and compare errors. Where a row has several faults, the expected error shows
 * which check comes first.
 */
#include "wallet_core/keys/input_signing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/codec.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/crypto/signatures.h"
#include "wallet_core/testing/run_python.h"

namespace solvenby {
namespace {

const NetworkParams& net() {
  return NetworkParams::of(Network::regtest);
}

// A secret key with a small value, and its public key.
struct KeyPair {
  Secret secret;
  PublicKey pub{};
};

// The secret starts as 32 zero bytes and only the last is set, so the private key is the number n.
// Zero would not be a valid key.
KeyPair key_of(std::uint8_t n) {
  KeyPair k;
  k.secret = Secret(32);
  k.secret.data()[31] = n;
  k.pub = keys::public_key_33(k.secret);
  return k;
}

// `count` keys sorted by public key, as a key set must list them.
std::vector<KeyPair> sorted_keys(std::uint8_t first, std::size_t count) {
  std::vector<KeyPair> ks;
  for (std::size_t i = 0; i < count; ++i)
    ks.push_back(key_of(static_cast<std::uint8_t>(first + i)));
  // The order of public keys has nothing to do with the order of the secrets, so ks[0] need not be
  // key_of(first). Tests therefore pick entries by position in the sorted list.
  std::sort(ks.begin(), ks.end(), [](const KeyPair& a, const KeyPair& b) { return a.pub < b.pub; });
  return ks;
}

// Takes keys and threshold as given, without sorting or checking, so refusal tests can build sets
// that break the rules, such as 3 of 2 keys.
SpendCondition set_of(const std::vector<KeyPair>& ks, std::uint8_t threshold) {
  SpendCondition c;
  c.threshold = threshold;
  for (const KeyPair& k : ks) c.keys.push_back(k.pub);
  return c;
}

// Clones the secrets, so the pairs keep their own and the same pair may be listed twice.
std::vector<Secret> secrets_of(const std::vector<const KeyPair*>& ks) {
  std::vector<Secret> out;
  for (const KeyPair* k : ks) out.push_back(k->secret.clone());
  return out;
}

// The default amount is above the 4,000,000 that spend_tx pays out, so one such coin covers the
// spend.
TxOutput output_to(const Hash256& lock, std::uint64_t amount = 5'000'000) {
  TxOutput o;
  o.amount = amount;
  o.lock = lock;
  return o;
}

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// A transaction with `inputs` inputs spending distinct outpoints and one output.
Transaction spend_tx(std::uint32_t version, std::size_t inputs = 2) {
  Transaction tx;
  tx.version = version;
  for (std::size_t i = 0; i < inputs; ++i) {
    TxInput in;
    // The inputs share a transaction id and differ in the index, which is enough to make the
    // outpoints distinct.
    in.prevout = {filled(0xA0), static_cast<std::uint32_t>(i)};
    tx.inputs.push_back(in);
  }
  tx.outputs.push_back(output_to(filled(0x55), 4'000'000));
  tx.lock_time = 7;
  return tx;
}

// What the chain says of an input: the context-free check, then the input
// check against the spent output, after a round trip through the encoding.
Result<void, TxError> chain_check(const Transaction& signed_tx, std::size_t index,
                                  const TxOutput& spent) {
  // The checks run on the decoded copy, not on signed_tx, so a witness that doesn't survive the
  // encoding is caught too.
  const Bytes wire = signed_tx.encode();
  auto decoded = codec::decode_whole(wire, [](codec::Reader& r) { return Transaction::decode(r); });
  EXPECT_TRUE(decoded.has_value());
  // ASSERT can't be used in a function that returns a value, so the failed EXPECT is followed by a
  // return with an error.
  if (!decoded) return fail(TxError{});
  EXPECT_EQ(*decoded, signed_tx);
  const Witness& w = decoded->inputs.at(index).witness;
  // The witness has to pass its own check first; a failure there is returned before the signatures
  // are looked at.
  SOLVENBY_TRY(w.check());
  return validate::verify_input(*decoded, decoded->txid(), static_cast<std::uint32_t>(index), spent,
                                net());
}

// Turned into text so that a failed EXPECT_EQ against "ok" prints the chain's reason.
std::string outcome(const Result<void, TxError>& r) {
  return r ? "ok" : r.error().debug();
}

// A hash lock needs a second step after chain_check: the witness program is run with the age of
// the coin. The coin is placed at 100 and the spend at 100 + age, so an age of 720 compares 820
// with 100.
Result<HashLockCondition::Outcome, TxError> htlc_chain_check(const Transaction& tx,
                                                             std::size_t index,
                                                             const TxOutput& spent,
                                                             std::uint64_t age) {
  SOLVENBY_TRY(chain_check(tx, index, spent));
  // program() gives null when the witness has no program part, and the lines below would then read
  // through it.
  const Witness::Program* p = tx.inputs.at(index).witness.program();
  EXPECT_NE(p, nullptr);
  if (!p) return fail(TxError{});
  return HashLockCondition::verify_spend(tx.txid(), static_cast<std::uint32_t>(index), spent, 100,
                                         100 + age, net().magic, p->program, p->items);
}

// --- key_signatures -------------------------------------------------------

TEST(KeySignatures, PicksTheFirstThresholdKeysThatHaveSecrets) {
  const auto ks = sorted_keys(1, 3);
  const SpendCondition two_of_three = set_of(ks, 2);
  const Hash256 sighash = filled(0x42);

  struct Case {
    const char* what;
    std::vector<const KeyPair*> given;
    std::vector<std::uint8_t> positions;
  };
  // Positions come out in ascending order however the secrets are listed, and signing stops at the
  // threshold: with all three secrets given, only keys 0 and 1 sign.
  const Case cases[] = {
      {"first and third", {&ks[0], &ks[2]}, {0, 2}},
      {"third and first, given backwards", {&ks[2], &ks[0]}, {0, 2}},
      {"all three", {&ks[2], &ks[1], &ks[0]}, {0, 1}},
      {"second and third", {&ks[1], &ks[2]}, {1, 2}},
  };
  for (const Case& c : cases) {
    const std::vector<Secret> secrets = secrets_of(c.given);
    const auto sigs = sign::key_signatures(two_of_three, sighash, secrets);
    ASSERT_TRUE(sigs.has_value()) << c.what;
    std::vector<std::uint8_t> got;
    for (const KeySignature& s : *sigs) {
      // key_index is the place in the condition's key list, not in the list of secrets. Verifying
      // against the key at that place proves that signature and index belong together.
      got.push_back(s.key_index);
      EXPECT_EQ(signatures::verify_schnorr(two_of_three.keys[s.key_index], sighash, s.signature),
                signatures::SchnorrCheck::Ok)
          << c.what;
    }
    EXPECT_EQ(got, c.positions) << c.what;
  }
}

TEST(KeySignatures, TooFewMatchingSecrets) {
  const auto ks = sorted_keys(1, 3);
  const KeyPair stranger = key_of(9);
  Secret invalid(32);  // zero: no valid key
  struct Case {
    const char* what;
    std::vector<const KeyPair*> given;
    bool add_invalid;
    std::size_t have;
  };
  // The count in the error is of keys in the condition that can sign, not of secrets handed in:
  // the same secret twice counts once, and a stranger's or an invalid one adds nothing.
  const Case cases[] = {
      {"one of two", {&ks[1]}, false, 1},
      {"the same secret twice", {&ks[1], &ks[1]}, false, 1},
      {"a stranger's key", {&stranger}, false, 0},
      {"no secrets", {}, false, 0},
      {"an invalid secret", {&ks[0]}, true, 1},
  };
  for (const Case& c : cases) {
    std::vector<Secret> secrets = secrets_of(c.given);
    if (c.add_invalid) secrets.push_back(invalid.clone());
    const auto sigs = sign::key_signatures(set_of(ks, 2), filled(1), secrets);
    ASSERT_FALSE(sigs.has_value()) << c.what;
    EXPECT_EQ(sigs.error(), KeyError::missing_keys(c.have, 2)) << c.what;
    EXPECT_EQ(sigs.error().message(),
              "have " + std::to_string(c.have) + " of the 2 keys needed to sign");
  }
  // A condition that lists the all-zero "key" is never matched by a secret
  // that has no public key.
  SpendCondition bogus;
  bogus.threshold = 1;
  bogus.keys.push_back(PublicKey{});
  std::vector<Secret> only_invalid;
  only_invalid.push_back(Secret(32));
  // Neither entry has a public key: zero is no valid secret, and 31 bytes is the wrong length.
  only_invalid.push_back(Secret(31));
  EXPECT_EQ(sign::key_signatures(bogus, filled(1), only_invalid),
            fail(KeyError::missing_keys(0, 1)));
}

// BIP-340's first published vector: secret 3, message and auxiliary data
// all zero. Signing without auxiliary randomness gives that signature.
TEST(KeySignatures, MatchesThePublishedBip340Vector) {
  const KeyPair k = key_of(3);
  std::vector<Secret> secrets;
  secrets.push_back(k.secret.clone());
  // Fixed bytes can be expected because signing uses no randomness. Adding some would still give
  // signatures that verify, but would break this test and the one that signs the same input twice.
  const auto sigs = sign::key_signatures(SpendCondition::single(k.pub), Hash256{}, secrets);
  ASSERT_TRUE(sigs.has_value());
  ASSERT_EQ(sigs->size(), 1u);
  EXPECT_EQ(hex::encode((*sigs)[0].signature),
            "e907831f80848d1069a5371b402410364bdf1c5f8307b0084c55f1ce2dca8215"
            "25f66a4a85ea8b71e482a74f382d2ce5ebeee8fdb2172f477df4900d310536c0");
}

// --- key sets ---------------------------------------------------------------

TEST(SignInputV0, SignedInputPassesTheChainCheck) {
  const auto ks = sorted_keys(1, 3);
  const SpendCondition cond = set_of(ks, 2);
  const TxOutput spent = output_to(cond.lock_v0());
  // A key set can be spent in version 2 and version 3 transactions, while policies and hash locks
  // need version 3.
  for (std::uint32_t version : {2u, 3u}) {
    Transaction tx = spend_tx(version);
    // The second key is left out on purpose, so the witness has a gap between its signing keys.
    const std::vector<Secret> secrets = secrets_of({&ks[0], &ks[2]});
    // Signs input 1 of two. chain_check looks at that input alone, and input 0 must stay without
    // signatures.
    ASSERT_TRUE(sign::sign_input_v0(tx, 1, spent, cond, secrets, net()).has_value());
    EXPECT_EQ(outcome(chain_check(tx, 1, spent)), "ok") << version;
    EXPECT_EQ(tx.inputs[1].witness.keys, cond.keys);
    EXPECT_TRUE(tx.inputs[1].witness.is_plain());
    EXPECT_TRUE(tx.inputs[0].witness.signatures.empty());

    // The signature covers the output: another amount does not verify.
    EXPECT_FALSE(chain_check(tx, 1, output_to(cond.lock_v0(), 1)).has_value());
  }
}

TEST(SignInputV0, SigningAgainGivesTheSameWitnessAndReplacesTheOld) {
  const KeyPair k = key_of(5);
  const SpendCondition cond = SpendCondition::single(k.pub);
  const TxOutput spent = output_to(cond.lock_v0());
  std::vector<Secret> secrets;
  secrets.push_back(k.secret.clone());

  Transaction tx = spend_tx(2, 1);
  // Junk from an earlier attempt: a signer that added to the old witness instead of replacing it
  // would leave the threshold of 9 or the stray signature behind.
  tx.inputs[0].witness.threshold = 9;
  tx.inputs[0].witness.signatures.push_back({3, {}});
  ASSERT_TRUE(sign::sign_input_v0(tx, 0, spent, cond, secrets, net()).has_value());
  const Witness first = tx.inputs[0].witness;
  EXPECT_EQ(first.threshold, 1);
  ASSERT_TRUE(sign::sign_input_v0(tx, 0, spent, cond, secrets, net()).has_value());
  EXPECT_EQ(tx.inputs[0].witness, first);
}

TEST(SignInputV0, Refusals) {
  const auto ks = sorted_keys(1, 2);
  const SpendCondition cond = set_of(ks, 2);
  const std::vector<Secret> both = secrets_of({&ks[0], &ks[1]});
  const std::vector<Secret> one = secrets_of({&ks[0]});
  struct Case {
    const char* what;
    std::size_t index;
    Hash256 lock;
    const std::vector<Secret>* secrets;
    KeyError want;
    const char* sentence;
  };
  // spend_tx makes two inputs, so index 2 is the first one out of range. The second row has a
  // wrong lock as well, and the index is reported. In the fourth the keys are the same and only
  // the threshold differs, which already gives another lock.
  const Case cases[] = {
      {"index equal to the input count", 2, cond.lock_v0(), &both, KeyError::input_index(2),
       "input index 2 is out of range"},
      {"index checked before the lock", 3, filled(9), &both, KeyError::input_index(3),
       "input index 3 is out of range"},
      {"another lock", 0, filled(9), &both, KeyError::of(KeyError::Kind::ConditionMismatch),
       "spend condition does not match the coin being spent"},
      {"lock of a different threshold", 0, set_of(ks, 1).lock_v0(), &both,
       KeyError::of(KeyError::Kind::ConditionMismatch),
       "spend condition does not match the coin being spent"},
      {"too few keys", 0, cond.lock_v0(), &one, KeyError::missing_keys(1, 2),
       "have 1 of the 2 keys needed to sign"},
  };
  for (const Case& c : cases) {
    Transaction tx = spend_tx(2);
    // Kept to show that a refused call leaves the transaction untouched; a signer that filled in
    // part of the witness before failing would be noticed.
    const Transaction before = tx;
    const auto got = sign::sign_input_v0(tx, c.index, output_to(c.lock), cond, *c.secrets, net());
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.want) << c.what;
    EXPECT_EQ(got.error().message(), c.sentence) << c.what;
    EXPECT_EQ(tx, before) << c.what;
  }
}

// --- policies ---------------------------------------------------------------

TEST(SignInputV1, EachBranchSignsAndPassesTheChainCheck) {
  const auto owner = sorted_keys(1, 2);
  const auto heir = sorted_keys(11, 1);
  // Branch 0 is any one of the owner's two keys with no wait, branch 1 the heir's key after
  // 129600.
  const auto policy = keys::multisig_condition(set_of(owner, 1), set_of(heir, 1), 129600);
  ASSERT_TRUE(policy.has_value());
  const TxOutput spent = output_to(SpendCondition::lock_v1_of(*policy));

  struct Case {
    std::size_t branch;
    std::vector<const KeyPair*> given;
  };
  for (const Case& c : {Case{0, {&owner[1]}}, Case{1, {&heir[0]}}}) {
    Transaction tx = spend_tx(3);
    const std::vector<Secret> secrets = secrets_of(c.given);
    ASSERT_TRUE(sign::sign_input_v1(tx, 0, spent, *policy, c.branch, secrets, net()).has_value())
        << c.branch;
    // chain_check is given no heights, so the heir's branch passes although no time has gone by.
    // What is tested here is that the witness carries the right wait.
    EXPECT_EQ(outcome(chain_check(tx, 0, spent)), "ok") << c.branch;
    const Witness::Branch* b = tx.inputs[0].witness.branch();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->index, c.branch);
    EXPECT_EQ(b->wait, c.branch == 0 ? 0u : 129600u);
    // With two branches the proof is simply the hash of the other one: spending branch 0 shows the
    // hash of branch 1, and 1 - c.branch picks it.
    EXPECT_EQ(b->proof, std::vector<Hash256>{policy->branches[1 - c.branch].hash()});
  }
}

TEST(SignInputV1, Refusals) {
  const auto owner = sorted_keys(1, 2);
  const auto heir = sorted_keys(11, 1);
  const Policy policy = *keys::multisig_condition(set_of(owner, 2), set_of(heir, 1), 60);
  const Hash256 lock = SpendCondition::lock_v1_of(policy);
  const std::vector<Secret> owners = secrets_of({&owner[0], &owner[1]});
  const std::vector<Secret> heirs = secrets_of({&heir[0]});
  struct Case {
    const char* what;
    std::uint32_t version;
    std::size_t index;
    Hash256 lock;
    std::size_t branch;
    const std::vector<Secret>* secrets;
    KeyError want;
    const char* sentence;
  };
  // The first row breaks index, version, lock and branch together and reports the index. The next
  // ones drop a fault at a time: version comes before lock, and lock before branch. Branch 2 is
  // the first that doesn't exist in a policy of two.
  const Case cases[] = {
      {"index first", 2, 2, filled(3), 9, &owners, KeyError::input_index(2),
       "input index 2 is out of range"},
      {"version 2, before the lock", 2, 0, filled(3), 0, &owners,
       KeyError::of(KeyError::Kind::NeedsVersion3),
       "spending through a policy needs a version 3 transaction"},
      {"another lock, before the branch", 3, 0, filled(3), 9, &owners,
       KeyError::of(KeyError::Kind::ConditionMismatch),
       "spend condition does not match the coin being spent"},
      {"lock of the owner's set alone", 3, 0, set_of(owner, 2).lock_v0(), 0, &owners,
       KeyError::of(KeyError::Kind::ConditionMismatch),
       "spend condition does not match the coin being spent"},
      {"branch equal to the count", 3, 0, lock, 2, &owners,
       KeyError::of(KeyError::Kind::NoSuchBranch),
       "a policy has no such branch, or isn't well formed"},
      {"owner's keys on the heir's branch", 3, 0, lock, 1, &owners, KeyError::missing_keys(0, 1),
       "have 0 of the 1 keys needed to sign"},
      {"heir's key on the owner's branch", 3, 0, lock, 0, &heirs, KeyError::missing_keys(0, 2),
       "have 0 of the 2 keys needed to sign"},
  };
  for (const Case& c : cases) {
    Transaction tx = spend_tx(c.version);
    const Transaction before = tx;
    const auto got =
        sign::sign_input_v1(tx, c.index, output_to(c.lock), policy, c.branch, *c.secrets, net());
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.want) << c.what;
    EXPECT_EQ(got.error().message(), c.sentence) << c.what;
    EXPECT_EQ(tx, before) << c.what;
  }
}

TEST(MultisigCondition, BuildsTheTwoBranchesOrRefuses) {
  const auto owner = sorted_keys(1, 2);
  const auto heir = sorted_keys(11, 2);
  const auto p = keys::multisig_condition(set_of(owner, 2), set_of(heir, 1), 500);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->branches.size(), 2u);
  EXPECT_EQ(p->branches[0], (PolicyBranch{set_of(owner, 2), 0}));
  EXPECT_EQ(p->branches[1], (PolicyBranch{set_of(heir, 1), 500}));

  SpendCondition unsorted = set_of(owner, 1);
  // sorted_keys lists them in ascending order, so swapping the two breaks the rule that a key set
  // is sorted.
  std::swap(unsorted.keys[0], unsorted.keys[1]);
  SpendCondition empty;
  struct Case {
    const char* what;
    SpendCondition owner;
    SpendCondition heir;
    std::uint32_t wait;
  };
  // The rows all end in NoSuchBranch, so the error doesn't tell which rule was broken; the row's
  // text does. Each row has one fault, which keeps a failure easy to place.
  const Case cases[] = {
      {"wait 0", set_of(owner, 1), set_of(heir, 1), 0},
      {"heir's set equals the owner's", set_of(owner, 1), set_of(owner, 1), 10},
      {"unsorted keys", unsorted, set_of(heir, 1), 10},
      {"empty set", set_of(owner, 1), empty, 10},
      {"threshold above the key count", set_of(owner, 3), set_of(heir, 1), 10},
  };
  for (const Case& c : cases) {
    const auto got = keys::multisig_condition(c.owner, c.heir, c.wait);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), KeyError::of(KeyError::Kind::NoSuchBranch)) << c.what;
  }
  // Same keys with another threshold are two different sets.
  EXPECT_TRUE(keys::multisig_condition(set_of(owner, 1), set_of(owner, 2), 10).has_value());
}

// --- hash locks -------------------------------------------------------------

struct HtlcFixture {
  // The two pairs are set up before the constructor body runs, which needs their public keys.
  KeyPair claim = key_of(21);
  KeyPair refund = key_of(22);
  std::array<std::uint8_t, 32> secret{};
  HashLockCondition cond;
  TxOutput spent;

  // The lock holds the SHA-256 of the secret, and the refund opens after 720. The result of
  // contract_lock is used without a check, which relies on both keys being valid points. spent
  // pays to the lock of cond as it is here, so a test that changes cond must also rebuild spent.
  HtlcFixture() {
    secret.fill(0x5A);
    cond = *swaps::contract_lock(hashes::sha256(secret), claim.pub, refund.pub, 720);
    spent = output_to(cond.lock_id());
  }
  std::vector<Secret> claim_secrets() const { return secrets_of({&claim}); }
  std::vector<Secret> refund_secrets() const { return secrets_of({&refund}); }
};

TEST(SignHtlcInput, ClaimAndRefundPassTheChainCheck) {
  const HtlcFixture f;
  Transaction claim_tx = spend_tx(3);
  ASSERT_TRUE(
      sign::sign_htlc_input(claim_tx, 1, f.spent, f.cond, f.secret, f.claim_secrets(), net())
          .has_value());
  // Giving the secret selects the claim, which has no wait and so passes at age 0.
  const auto claimed = htlc_chain_check(claim_tx, 1, f.spent, 0);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().debug();
  EXPECT_FALSE(claimed->refund);

  Transaction refund_tx = spend_tx(3);
  ASSERT_TRUE(
      sign::sign_htlc_input(refund_tx, 0, f.spent, f.cond, std::nullopt, f.refund_secrets(), net())
          .has_value());
  // Passing nullopt instead of a secret selects the refund, which the chain accepts from an age of
  // exactly 720; the check below shows 719 is still too soon.
  const auto refunded = htlc_chain_check(refund_tx, 0, f.spent, 720);
  ASSERT_TRUE(refunded.has_value()) << refunded.error().debug();
  EXPECT_TRUE(refunded->refund);
  // The wait is the chain's to enforce: signed now, spendable only later.
  EXPECT_EQ(htlc_chain_check(refund_tx, 0, f.spent, 719).error().kind, TxError::Kind::TooSoon);
}

TEST(SignHtlcInput, Refusals) {
  const HtlcFixture f;
  std::array<std::uint8_t, 32> wrong = f.secret;
  wrong[0] ^= 1;
  HashLockCondition unsorted = f.cond;
  unsorted.claim_keys = {f.refund.pub, f.claim.pub};
  // Descending order makes the condition invalid even though both keys are fine.
  std::sort(unsorted.claim_keys.begin(), unsorted.claim_keys.end(), std::greater<>());
  unsorted.claim_threshold = 1;
  // The coin is locked to the broken condition itself. With any other lock the call would stop at
  // the mismatch and not reach the check of the condition.
  const TxOutput unsorted_coin = output_to(unsorted.lock_id());

  using Secret32 = std::optional<std::array<std::uint8_t, 32>>;
  const std::vector<Secret> claims = f.claim_secrets();
  const std::vector<Secret> refunds = f.refund_secrets();
  struct Case {
    const char* what;
    std::uint32_t version;
    std::size_t index;
    const HashLockCondition* cond;
    TxOutput spent;
    Secret32 secret;
    const std::vector<Secret>* secrets;
    KeyError want;
    const char* sentence;
  };
  // The first four rows also carry the wrong secret, yet report something else, so the secret is
  // judged after the index, the version, the lock and the condition. In the last two rows the
  // secret, or its absence, picks the side, and the key given belongs to the other side.
  const Case cases[] = {
      {"index first", 2, 2, &f.cond, output_to(filled(1)), wrong, &claims, KeyError::input_index(2),
       "input index 2 is out of range"},
      {"version 2", 2, 0, &f.cond, output_to(filled(1)), wrong, &claims,
       KeyError::of(KeyError::Kind::NeedsVersion3),
       "spending through a policy needs a version 3 transaction"},
      {"another lock", 3, 0, &f.cond, output_to(filled(1)), wrong, &claims,
       KeyError::of(KeyError::Kind::ConditionMismatch),
       "spend condition does not match the coin being spent"},
      {"condition that does not validate", 3, 0, &unsorted, unsorted_coin, wrong, &claims,
       KeyError::of(KeyError::Kind::UnspendableHashLock),
       "a hash lock nobody could ever spend: a malformed condition, or too many keys"},
      {"wrong secret", 3, 0, &f.cond, f.spent, wrong, &claims,
       KeyError::of(KeyError::Kind::WrongSecret), "that secret doesn't match the hash lock"},
      {"claim with the refund key", 3, 0, &f.cond, f.spent, f.secret, &refunds,
       KeyError::missing_keys(0, 1), "have 0 of the 1 keys needed to sign"},
      {"refund with the claim key", 3, 0, &f.cond, f.spent, std::nullopt, &claims,
       KeyError::missing_keys(0, 1), "have 0 of the 1 keys needed to sign"},
  };
  for (const Case& c : cases) {
    Transaction tx = spend_tx(c.version);
    const Transaction before = tx;
    const auto got =
        sign::sign_htlc_input(tx, c.index, c.spent, *c.cond, c.secret, *c.secrets, net());
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.want) << c.what;
    EXPECT_EQ(got.error().message(), c.sentence) << c.what;
    EXPECT_EQ(tx, before) << c.what;
  }
}

TEST(SignHtlcInput, RefundIgnoresTheHash) {
  HtlcFixture f;
  f.cond.hash = filled(0xEE);  // no known preimage
  // The hash is part of the lock, so the coin has to be rebuilt after changing it.
  f.spent = output_to(f.cond.lock_id());
  Transaction tx = spend_tx(3, 1);
  ASSERT_TRUE(sign::sign_htlc_input(tx, 0, f.spent, f.cond, std::nullopt, f.refund_secrets(), net())
                  .has_value());
  EXPECT_TRUE(htlc_chain_check(tx, 0, f.spent, 720).has_value());
}

TEST(ClaimInput, BuildsAndSignsTheOneInOneOutSpend) {
  const HtlcFixture f;
  const OutPoint at{filled(0xC4), 3};
  const Hash256 to = filled(0x77);

  // The fee is one less than the coin, the largest that still leaves something to pay out. The
  // single output below is therefore 1.
  const auto tx = swaps::claim_input(at, f.spent, f.cond, to, f.spent.amount - 1, f.secret,
                                     f.claim.secret, net());
  ASSERT_TRUE(tx.has_value());
  EXPECT_EQ(tx->version, 3u);
  EXPECT_EQ(tx->lock_time, 0u);
  EXPECT_TRUE(tx->extensions.empty());
  ASSERT_EQ(tx->inputs.size(), 1u);
  EXPECT_EQ(tx->inputs[0].prevout, at);
  ASSERT_EQ(tx->outputs.size(), 1u);
  EXPECT_EQ(tx->outputs[0].amount, 1u);
  EXPECT_EQ(tx->outputs[0].lock, to);
  EXPECT_TRUE(tx->outputs[0].kind.is<OutputKind::Payment>());
  EXPECT_TRUE(htlc_chain_check(*tx, 0, f.spent, 0).has_value());

  // Without a secret the same builder makes the refund. It signs at once with the key it is given
  // and leaves the wait to the chain.
  const auto refund =
      swaps::claim_input(at, f.spent, f.cond, to, 1000, std::nullopt, f.refund.secret, net());
  ASSERT_TRUE(refund.has_value());
  EXPECT_TRUE(htlc_chain_check(*refund, 0, f.spent, 720).has_value());

  struct Case {
    const char* what;
    std::uint64_t fee;
    const Secret* key;
    KeyError want;
  };
  // A fee equal to the coin would leave an output of 0, and one more would wrap around to a huge
  // amount in unsigned arithmetic. The second row also has a key that can't claim, which shows
  // that the fee is judged before the key.
  const Case cases[] = {
      {"fee equal to the amount", f.spent.amount, &f.claim.secret,
       KeyError::of(KeyError::Kind::FeeTooLarge)},
      {"fee above the amount, before the key", f.spent.amount + 1, &f.refund.secret,
       KeyError::of(KeyError::Kind::FeeTooLarge)},
      {"the refund key cannot claim", 10, &f.refund.secret, KeyError::missing_keys(0, 1)},
  };
  for (const Case& c : cases) {
    const auto got = swaps::claim_input(at, f.spent, f.cond, to, c.fee, f.secret, *c.key, net());
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.want) << c.what;
  }
  EXPECT_EQ(KeyError::of(KeyError::Kind::FeeTooLarge).message(), "the fee is as large as the coin");
}

TEST(ContractLock, OneKeySetsOrUnspendable) {
  const KeyPair a = key_of(1);
  const KeyPair b = key_of(2);
  // Claim key first, refund key second. Both are PublicKey, so swapping them would compile and
  // hand each side the other's branch; the two key lists below catch that.
  const auto c = swaps::contract_lock(filled(3), a.pub, b.pub, 99);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->claim_keys, std::vector<PublicKey>{a.pub});
  EXPECT_EQ(c->refund_keys, std::vector<PublicKey>{b.pub});
  EXPECT_EQ(c->claim_threshold, 1);
  EXPECT_EQ(c->refund_threshold, 1);
  EXPECT_EQ(c->refund_wait, 99u);
  EXPECT_EQ(c->hash, filled(3));

  PublicKey not_a_point = a.pub;
  // A compressed key starts with 02 or 03. The claim key is broken here and the refund key in the
  // next call, so both are shown to be checked.
  not_a_point[0] = 0x05;
  EXPECT_EQ(swaps::contract_lock(filled(3), not_a_point, b.pub, 99),
            fail(KeyError::of(KeyError::Kind::UnspendableHashLock)));
  EXPECT_EQ(swaps::contract_lock(filled(3), a.pub, PublicKey{}, 99),
            fail(KeyError::of(KeyError::Kind::UnspendableHashLock)));
}

TEST(SwapKey, RefundKeyIsTheSwapKeyOfTheNumber) {
  Bytes seed(64);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
  const WalletKeys wk = WalletKeys::make(Secret(seed), Network::regtest);
  const KeyPair other = key_of(7);
  const auto c = hd::swap_key(wk, 4, filled(8), 300, other.pub);
  ASSERT_TRUE(c.has_value());
  // The expected key is derived separately from the same wallet and number. It must be on the
  // refund side, while the key passed in takes the claim side.
  const Secret own = *hd::derive_key(wk, KeyKind::Swap, 4);
  EXPECT_EQ(c->refund_keys, std::vector<PublicKey>{keys::public_key_33(own)});
  EXPECT_EQ(c->claim_keys, std::vector<PublicKey>{other.pub});
  EXPECT_EQ(c->refund_wait, 300u);
  // Another number has to give another refund key, or two swaps would share one.
  EXPECT_NE(hd::swap_key(wk, 5, filled(8), 300, other.pub)->refund_keys, c->refund_keys);
  // The first number that needs a 32nd bit, which BIP-32 keeps for hardened keys. It is refused
  // instead of being turned into some other key.
  EXPECT_EQ(hd::swap_key(wk, 0x80000000u, filled(8), 300, other.pub),
            fail(KeyError::of(KeyError::Kind::Derivation)));
}

// --- ECDSA digests ----------------------------------------------------------

TEST(SignDigest, CompactLowSAndDeterministic) {
  // The widely published RFC 6979 secp256k1 case: key 1, SHA-256 of
  // "Satoshi Nakamoto".
  const KeyPair one = key_of(1);
  const Hash256 digest = hashes::sha256(as_bytes("Satoshi Nakamoto"));
  const auto sig = keys::sign_digest(one.secret, digest);
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(hex::encode(*sig),
            "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
            "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5");
  // RFC 6979 derives the nonce from the key and the digest, so signing again gives the same bytes.
  EXPECT_EQ(keys::sign_digest(one.secret, digest), sig);
  EXPECT_TRUE(signatures::verify_ecdsa_compact(one.pub, digest, *sig));

  // An independent verifier over the digest as it is (not hashed again).
  const KeyPair k = key_of(77);
  const Hash256 d = filled(0x3C);
  const auto s = keys::sign_digest(k.secret, d);
  ASSERT_TRUE(s.has_value());
  // The library wants DER, so the script splits the 64 bytes into r and s and encodes them again.
  // Prehashed stops it from hashing the digest a second time. verify raises an exception on a bad
  // signature, so "ok" is printed only after a good one.
  const std::string out = test::run_python(
      "from cryptography.hazmat.primitives.asymmetric import ec, utils\n"
      "from cryptography.hazmat.primitives import hashes\n"
      "pub = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256K1(), bytes.fromhex('" +
      hex::encode(k.pub) +
      "'))\n"
      "sig = bytes.fromhex('" +
      hex::encode(*s) +
      "')\n"
      "r, s = int.from_bytes(sig[:32], 'big'), int.from_bytes(sig[32:], 'big')\n"
      "n = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141\n"
      "pub.verify(utils.encode_dss_signature(r, s), bytes.fromhex('" +
      hex::encode(d.bytes) +
      "'), ec.ECDSA(utils.Prehashed(hashes.SHA256())))\n"
      "print('ok', s <= n // 2)\n");
  // "True" is the low-S part: s is at most half the curve order. Without that rule n - s would be
  // a second valid signature for the same digest.
  EXPECT_EQ(test::split_lines(out).at(0), "ok True");

  Secret order(*hex::decode("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"));
  // The curve order itself, zero and a 31-byte value: one just above the valid range, one just
  // below it and one of the wrong length.
  for (const Secret& bad : {std::move(order), Secret(32), Secret(31)})
    EXPECT_EQ(keys::sign_digest(bad, d), fail(KeyError::of(KeyError::Kind::InvalidSecretKey)));
}

}  // namespace
}  // namespace solvenby
