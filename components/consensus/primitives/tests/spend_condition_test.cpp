/*
 * Checks the rules for spending a coin, from lock ids up to the verification of signed inputs. A
 * SpendCondition, Policy or HashLockCondition yields a lock id; a Witness reveals one as well, and
 * it must equal the lock of the spent output before signatures count. Key sets and witnesses are
 * first checked on their own, then verify_input and verify_spend bring in the transaction id,
 * input number, spent output and network. Signing follows a fixed order: build the transaction,
 * take its txid, compute the sighash for the witness form, then insert the signatures.
 */
#include "consensus/primitives/spend_condition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/crypto/signatures.h"
#include "consensus/testing/schnorr_signer.h"

namespace solvenby {
namespace {

Bytes H(std::string_view s) {
  return *hex::decode(s);
}
PublicKey key_hex(std::string_view s) {
  PublicKey k;
  EXPECT_TRUE(hex::decode_into(s, k));
  return k;
}
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// ---- BIP-340 published vectors

std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string f;
  while (std::getline(ss, f, ',')) out.push_back(f);
  // std::getline yields no last field after a trailing comma, so it is added here: `a,b,` gives
  // `a`, `b` and an empty string.
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

TEST(Bip340, PublishedVectorsThroughOurVerifier) {
  std::ifstream in(std::string(SOLVENBY_TEST_DATA) + "/bip340_vectors.csv");
  ASSERT_TRUE(in) << "missing bip340_vectors.csv";
  std::string line;
  std::getline(in, line);  // header
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto f = split_csv(line);
    // The fields up to index 6 are read below, so a shorter line has to stop the test here.
    ASSERT_GE(f.size(), 7u) << line;
    const Bytes pk = H(f[2]), msg = H(f[4]), sig = H(f[5]);
    const bool expected = f[6] == "TRUE";
    // The x-only check takes messages of any length, so it covers the vectors that the witness
    // path below has to leave out.
    EXPECT_EQ(signatures::verify_schnorr_xonly(pk, msg, sig), expected) << "vector " << f[0];

    // The witness path: a 33-byte key of either parity over a 32-byte hash.
    if (msg.size() == 32) {
      Hash256 m = Hash256::from(msg);
      SchnorrSignature s;
      std::copy(sig.begin(), sig.end(), s.begin());
      for (std::uint8_t prefix : {0x02, 0x03}) {
        PublicKey k;
        // BIP-340 keys are x coordinates only. The prefix 02 or 03 names the parity, which the
        // Schnorr check ignores, so both must give the same verdict.
        k[0] = prefix;
        std::copy(pk.begin(), pk.end(), k.begin() + 1);
        auto r = signatures::verify_schnorr(k, m, s);
        if (expected)
          EXPECT_EQ(r, signatures::SchnorrCheck::Ok) << "vector " << f[0];
        else
          EXPECT_NE(r, signatures::SchnorrCheck::Ok) << "vector " << f[0];
        // Vectors 5 and 14 carry keys that are no curve point.
        EXPECT_EQ(r == signatures::SchnorrCheck::BadKey, f[0] == "5" || f[0] == "14")
            << "vector " << f[0];
      }
    }
    ++count;
  }
  // Guards against a file that is cut short, which would pass with fewer vectors checked.
  EXPECT_EQ(count, 19);
}

// ---- a test signer

struct Signer : testing::SchnorrSigner {
  explicit Signer(std::uint8_t seed) : SchnorrSigner('k', seed) {}
};

// Signers sorted by their public keys, so key sets come out ascending.
std::vector<Signer> sorted_signers(int n, std::uint8_t first = 1) {
  std::vector<Signer> out;
  for (int i = 0; i < n; ++i) out.emplace_back(static_cast<std::uint8_t>(first + i));
  // Key sets must be strictly ascending to be valid. After the sort, a signer's position no longer
  // tells its seed.
  std::sort(out.begin(), out.end(), [](const Signer& a, const Signer& b) { return a.pub < b.pub; });
  return out;
}
// Keeps the order of the signers, so key index i in a set made from s belongs to s[i].
std::vector<PublicKey> keys_of(const std::vector<Signer>& s) {
  std::vector<PublicKey> k;
  for (const Signer& x : s) k.push_back(x.pub);
  return k;
}

// ---- lock ids, against an independent computation (Python hashlib)

const PublicKey KA = key_hex("02dff1d77f2a671c5f36183726db2341be58feae1da2deced843240f7b502ba659");
// KA starts with 02 and KB with 03, so {KA, KB} is in ascending order.
const PublicKey KB = key_hex("03f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9");

TEST(LockIds, MatchIndependentComputation) {
  SpendCondition two{2, {KA, KB}};
  EXPECT_EQ(two.lock_v0().hex(),
            "0120b21a46e983e2be497f2f92a394a753ec0eb8adf81f6803663236c5a2226f");
  // The second member of a branch is its wait, which is hashed along with the keys.
  Policy policy{{PolicyBranch{two, 0}, PolicyBranch{SpendCondition::single(KA), 144}}};
  EXPECT_EQ(policy.branches[0].hash().hex(),
            "3051a8ef5533f6ca16639fac6d142b6dc5662772fdbc7b3326ebbbf0df59e3e7");
  EXPECT_EQ(policy.branches[1].hash().hex(),
            "9d649bcc032192a089df8b4d22f1769875165309258734175076bf0054f2be8f");
  EXPECT_EQ(SpendCondition::lock_v1_of(policy).hex(),
            "e64f08faa3dcb52c1f61b1cd31e45039dd2858c03ed3a563a6f0024d8bf1e764");

  Witness prog;
  // A program witness consists of a version, the program bytes and a list of items, here empty.
  prog.extension = Witness::Program{7, H("deadbeef"), {}};
  EXPECT_EQ(SpendCondition::lock_id(prog)->hex(),
            "d57a71e79e7479c931f7c17b1142be8fce65ec18a23fce5d07718f2d42710a64");

  HashLockCondition hl{hashes::sha256(Bytes(32, 0)), 1, {KA}, 10, 1, {KB}};
  // The encoding is the 32-byte hash, then the claim threshold 01, a key count 01000000 and the
  // key, the refund wait 0a000000, and the refund threshold, count and key.
  EXPECT_EQ(hex::encode(hl.encode()),
            "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925010100000002dff1d77f"
            "2a671c5f36183726db2341be58feae1da2deced843240f7b502ba6590a000000010100000003f9308a01"
            "9258c31049344f85f89d5229b531c845836f99b08601f113bce036f9");
  EXPECT_EQ(hl.lock_id().hex(), "4ebc3f0006fb8764d2d8f432b204d2afa66b99ef2ff870d3994622a93388bac0");
  // The lock id of a program witness does not depend on its items, so a claim without signatures
  // still reveals the id of the condition.
  EXPECT_EQ(SpendCondition::lock_id(hl.claim_witness({}, {})), hl.lock_id());
}

TEST(LockIds, WitnessRevealsTheSameIdAsTheCondition) {
  SpendCondition single = SpendCondition::single(KA);
  Witness plain;
  plain.threshold = 1;
  plain.keys = {KA};
  EXPECT_EQ(SpendCondition::lock_id(plain), single.lock_v0());

  // Three branches; spending through the middle one: proof [h0, h2], index 1.
  Policy policy{{PolicyBranch{single, 0}, PolicyBranch{SpendCondition::single(KB), 5},
                 PolicyBranch{SpendCondition{2, {KA, KB}}, 9}}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto bp = SpendCondition::branch_proof(policy, i);
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->extension.index, i);
    // The proof lists the hashes of the other branches only, two of the three.
    EXPECT_EQ(bp->extension.proof.size(), 2u);
    Witness w;
    w.threshold = bp->branch.keys.threshold;
    w.keys = bp->branch.keys.keys;
    // Keys, threshold and wait give back the branch's own hash; the index says where it belongs
    // among the proof hashes. With these a spender reveals one branch, and the lock id of the
    // whole policy can be recomputed.
    w.extension = bp->extension;
    EXPECT_EQ(SpendCondition::lock_id(w), SpendCondition::lock_v1_of(policy)) << i;
  }
  auto mid = SpendCondition::branch_proof(policy, 1);
  EXPECT_EQ(mid->extension.proof,
            (std::vector<Hash256>{policy.branches[0].hash(), policy.branches[2].hash()}));
  // Valid indexes are 0 to 2 here, and an index past the last branch yields no proof.
  EXPECT_FALSE(SpendCondition::branch_proof(policy, 3));
  EXPECT_EQ(SpendCondition::branch_proofs(policy).size(), 3u);

  // The parity byte is part of the lock id.
  PublicKey flipped = KA;
  flipped[0] = 0x03;
  EXPECT_NE(SpendCondition::single(flipped).lock_v0(), single.lock_v0());
}

TEST(LockIds, CountByteSaturatesAt255) {
  // The count byte is capped at 255, so 300 hashes and 255 hashes both write 255.
  std::vector<Hash256> many(300, fill(1));
  std::vector<Hash256> exactly(255, fill(1));
  // Same count byte; the hashes still all go in, so the ids differ.
  EXPECT_NE(SpendCondition::lock_v1(many), SpendCondition::lock_v1(exactly));
}

// ---- key sets and policies

TEST(KeySets, CheckKeysAndBranches) {
  // Sixteen keys are one more than a key set may hold. The first 15 serve as the largest valid
  // set.
  auto s = sorted_signers(16);
  auto keys = keys_of(s);
  PublicKey off_curve =
      key_hex("02eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34");
  PublicKey bad_prefix = keys[0];
  // A compressed public key starts with 02 or 03, so 04 is refused for its prefix alone.
  bad_prefix[0] = 0x04;
  struct Case {
    const char* name;
    SpendCondition c;
    bool ok;
  } cases[] = {
      {"single", SpendCondition::single(keys[0]), true},
      {"15 keys", SpendCondition{15, {keys.begin(), keys.begin() + 15}}, true},
      {"16 keys", SpendCondition{1, keys}, false},
      {"no keys", SpendCondition{1, {}}, false},
      {"threshold 0", SpendCondition{0, {keys[0]}}, false},
      {"threshold above keys", SpendCondition{3, {keys[0], keys[1]}}, false},
      {"descending", SpendCondition{1, {keys[1], keys[0]}}, false},
      {"duplicate", SpendCondition{1, {keys[0], keys[0]}}, false},
      {"off the curve", SpendCondition::single(off_curve), false},
      {"prefix 04", SpendCondition::single(bad_prefix), false},
  };
  for (const Case& c : cases) {
    auto r = c.c.check_keys();
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), TxError::bad_condition()) << c.name;
    }
  }

  PolicyBranch good{SpendCondition::single(keys[0]), 3};
  // A policy needs one to four branches. Repeating the same branch is allowed, unlike repeating a
  // key within a set.
  EXPECT_TRUE(SpendCondition::check_branches(Policy{{good}}));
  EXPECT_TRUE(SpendCondition::check_branches(Policy{{good, good, good, good}}));
  EXPECT_EQ(SpendCondition::check_branches(Policy{{good, good, good, good, good}}).error(),
            TxError::bad_condition());
  EXPECT_EQ(SpendCondition::check_branches(Policy{}).error(), TxError::bad_condition());
  PolicyBranch bad{SpendCondition{1, {keys[1], keys[0]}}, 0};
  // One bad branch spoils the policy, even behind a good one.
  EXPECT_EQ(SpendCondition::check_branches(Policy{{good, bad}}).error(), TxError::bad_condition());
}

// ---- the context-free witness check

TEST(WitnessCheck, EveryForm) {
  auto s = sorted_signers(3);
  auto keys = keys_of(s);
  // The signature bytes stay at their defaults, because this check looks at the indexes and the
  // number of entries, not at whether a signature verifies.
  auto sig = [](std::uint8_t idx) {
    SignatureEntry e;
    e.key_index = idx;
    return e;
  };
  auto plain = [&](std::uint8_t t, std::vector<PublicKey> k, std::vector<SignatureEntry> sigs) {
    Witness w;
    w.threshold = t;
    w.keys = std::move(k);
    w.signatures = std::move(sigs);
    return w;
  };
  // `proof` is the number of default hashes to put in the proof; only their number matters to this
  // check.
  auto with_branch = [](Witness w, std::uint8_t index, std::size_t proof) {
    w.extension = Witness::Branch{index, 0, std::vector<Hash256>(proof)};
    return w;
  };
  auto program = [](std::uint8_t v, Bytes prog, std::vector<Bytes> items) {
    Witness w;
    w.extension = Witness::Program{v, std::move(prog), std::move(items)};
    return w;
  };
  Witness one = plain(1, {keys[0]}, {sig(0)});
  Witness prog_with_keys = program(2, {}, {});
  // A program carries its own rules, so a witness with a program may not also have a threshold or
  // signatures outside it.
  prog_with_keys.threshold = 1;
  Witness prog_with_sig = program(2, {}, {});
  prog_with_sig.signatures = {sig(0)};

  // An empty optional stands for a witness that passes.
  const std::optional<TxError> ok;
  const TxError bw = TxError::bad_witness(), bc = TxError::bad_condition(),
                bsl = TxError::bad_signature_list();
  // The limits are tried on both sides. A branch proof has up to 3 hashes and the index may equal
  // the proof length, since the own hash may come last: index 3 with 3 hashes is the fourth
  // branch. A program needs version 2 or higher, at most 1,024 bytes and 16 items, and items of at
  // most 4,096 bytes together: 16 * 256 = 4,096 passes, 4,096 + 1 does not.
  struct Case {
    const char* name;
    Witness w;
    std::optional<TxError> want;
  } cases[] = {
      {"one of one", one, ok},
      {"two of three ascending", plain(2, keys, {sig(0), sig(2)}), ok},
      {"indices descending", plain(2, {keys[0], keys[1]}, {sig(1), sig(0)}), bsl},
      {"same index twice", plain(2, {keys[0], keys[1]}, {sig(0), sig(0)}), bsl},
      {"fewer signatures than threshold", plain(2, {keys[0], keys[1]}, {sig(0)}), bsl},
      {"more signatures than threshold", plain(1, {keys[0], keys[1]}, {sig(0), sig(1)}), bsl},
      {"index beyond keys", plain(1, {keys[0]}, {sig(1)}), bsl},
      {"keys descending", plain(1, {keys[1], keys[0]}, {sig(0)}), bc},
      {"key twice", plain(1, {keys[0], keys[0]}, {sig(0)}), bc},
      {"no keys", plain(0, {}, {}), bc},
      {"branch, index = proof length", with_branch(one, 3, 3), ok},
      {"branch, index = proof length + 1", with_branch(one, 4, 3), bw},
      {"branch, proof of 4", with_branch(one, 0, 4), bw},
      {"branch with bad keys", with_branch(plain(1, {keys[1], keys[0]}, {sig(0)}), 0, 1), bc},
      {"program v2", program(2, Bytes(1024), std::vector<Bytes>(16, Bytes(256))), ok},
      {"program v255", program(255, {}, {}), ok},
      {"program v1", program(1, {}, {}), bw},
      {"program v0", program(0, {}, {}), bw},
      {"program 1025", program(2, Bytes(1025), {}), bw},
      {"program 17 items", program(2, {}, std::vector<Bytes>(17)), bw},
      {"program items 4097", program(2, {}, {Bytes(4096), Bytes(1)}), bw},
      {"program with threshold", prog_with_keys, bw},
      {"program with a signature", prog_with_sig, bw},
  };
  for (const Case& c : cases) {
    auto r = c.w.check();
    if (!c.want) {
      // The text after << is evaluated only if the expectation fails, so error() is not called on
      // a good result.
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.want) << c.name << ": " << r.error();
    }
  }
}

TEST(WitnessEncoding, ProofOfFourAndLowProgramVersionsCannotBeRead) {
  // A branch proof of four hashes fails to decode; kind bytes 0 and 1 are
  // plain and branch, so a version-0/1 program reads back as something else.
  codec::Writer w;
  // Writes kind 1 (branch), index 0, wait 0 and a proof length of 4 with no hashes after it. The
  // error names the length, so the limit is applied before the hashes are read.
  codec::write_u8(w, 1);
  codec::write_u8(w, 0);
  codec::write_u32(w, 0);
  codec::write_u32(w, 4);
  auto r = codec::decode_whole(w.view(), Witness::decode_v3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "length 4 exceeds maximum 3");

  Witness v1;
  v1.extension = Witness::Program{1, {}, {}};
  codec::Writer e;
  v1.encode_v3(e);
  codec::Reader rd(e.view());
  auto back = Witness::decode_v3(rd);
  // Reading back may fail or give another form; what must not happen is that it returns a program.
  EXPECT_TRUE(!back || !back->program());
}

// ---- per-input verification

class VerifyInput : public ::testing::Test {
 protected:
  const NetworkParams& net = NetworkParams::of(Network::testnet);
  std::vector<Signer> s = sorted_signers(3);

  // A version-3 transaction with one input under `w`, spending `spent`.
  Transaction tx_with(const Witness& w) {
    Transaction tx;
    tx.version = 3;
    // The witness under test sits on input 1 behind an input with an empty witness, so an error
    // that names the wrong input shows up.
    tx.inputs = {TxInput{OutPoint{fill(9), 0}, Witness{}}, TxInput{OutPoint{fill(8), 1}, w}};
    tx.outputs = {TxOutput{100, fill(3), OutputKind::Payment{}}};
    return tx;
  }
  static TxOutput coin_locked_to(const Hash256& lock) {
    return TxOutput{500, lock, OutputKind::Payment{}};
  }
};

TEST_F(VerifyInput, PlainWitnessSignedOverSighashV1) {
  // Two signatures of three keys are needed. Signers 0 and 2 sign, which also covers a gap in the
  // key indexes.
  SpendCondition cond{2, keys_of(s)};
  Witness w;
  w.threshold = 2;
  w.keys = cond.keys;
  const TxOutput spent = coin_locked_to(cond.lock_v0());
  Transaction tx = tx_with(w);
  const Hash256 txid = tx.txid();  // witnesses are not part of it
  // The message binds the network magic, the txid, the input number and the spent output; the
  // cases at the end of this test change some of these in turn.
  const Hash256 msg = Transaction::sighash_v1(net.magic, txid, 1, spent);
  // Adding signatures after taking the txid works only because the txid leaves witnesses out;
  // otherwise the signed message would no longer fit.
  tx.inputs[1].witness.signatures = {SignatureEntry{0, s[0].sign(msg)},
                                     SignatureEntry{2, s[2].sign(msg)}};
  ASSERT_TRUE(tx.inputs[1].witness.check());
  EXPECT_TRUE(validate::verify_input(tx, txid, 1, spent, net));

  Transaction bad_sig = tx;
  // The number in bad_signature is that of the input, not of the entry. The next case damages
  // entry 0 and still gets 1.
  bad_sig.inputs[1].witness.signatures[1].signature[5] ^= 1;
  EXPECT_EQ(validate::verify_input(bad_sig, txid, 1, spent, net).error(),
            TxError::bad_signature(1));

  Transaction swapped = tx;  // signature by key 0 presented as key 1's
  // The indexes are now 1 and 2, still ascending and within the key set, so the list rules pass
  // and the signature itself has to fail.
  swapped.inputs[1].witness.signatures[0].key_index = 1;
  EXPECT_EQ(validate::verify_input(swapped, txid, 1, spent, net).error(),
            TxError::bad_signature(1));

  Transaction out_of_range = tx;
  // With three keys the highest index is 2. verify_input must notice this itself, as check() is
  // not called on this transaction.
  out_of_range.inputs[1].witness.signatures[1].key_index = 3;
  EXPECT_EQ(validate::verify_input(out_of_range, txid, 1, spent, net).error(),
            TxError::bad_signature_list());

  // A lock that does not match is reported as wrong_condition although the signatures are good for
  // the real coin.
  EXPECT_EQ(validate::verify_input(tx, txid, 1, coin_locked_to(fill(1)), net).error(),
            TxError::wrong_condition(1));
  // The same signatures on another network's hash do not verify.
  EXPECT_EQ(validate::verify_input(tx, txid, 1, spent, NetworkParams::of(Network::mainnet)).error(),
            TxError::bad_signature(1));
  // They commit to the spent output too.
  TxOutput other = spent;
  other.amount += 1;
  EXPECT_EQ(validate::verify_input(tx, txid, 1, other, net).error(), TxError::bad_signature(1));
}

TEST_F(VerifyInput, ParityFlippedKeyVerifiesTheSameSignature) {
  PublicKey flipped = s[0].pub;
  flipped[0] ^= 0x01;  // 02 <-> 03: same x
  Witness w;
  w.threshold = 1;
  w.keys = {flipped};
  // The coin has to be locked to the flipped key, because the parity byte is part of the lock id
  // even though the signature check ignores it.
  const TxOutput spent = coin_locked_to(SpendCondition::single(flipped).lock_v0());
  Transaction tx = tx_with(w);
  const Hash256 txid = tx.txid();
  tx.inputs[1].witness.signatures = {
      SignatureEntry{0, s[0].sign(Transaction::sighash_v1(net.magic, txid, 1, spent))}};
  EXPECT_TRUE(validate::verify_input(tx, txid, 1, spent, net));
}

TEST_F(VerifyInput, UnparsableKeyIsBadPubkey) {
  // A key that is no curve point, revealed under its own lock: the lock
  // matches and the key fails to parse.
  PublicKey off = key_hex("02eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34");
  Witness w;
  w.threshold = 1;
  w.keys = {off};
  // The empty signature is never the reason for the failure: the key is parsed first. check()
  // would refuse this key as bad_condition, but verify_input is called here without it.
  w.signatures = {SignatureEntry{0, {}}};
  const TxOutput spent = coin_locked_to(SpendCondition::single(off).lock_v0());
  Transaction tx = tx_with(w);
  EXPECT_EQ(validate::verify_input(tx, tx.txid(), 1, spent, net).error(), TxError::bad_pubkey(1));
}

TEST_F(VerifyInput, BranchWitnessSignedOverSighashV2) {
  Policy policy{{PolicyBranch{SpendCondition::single(s[0].pub), 0},
                 PolicyBranch{SpendCondition::single(s[1].pub), 20}}};
  const TxOutput spent = coin_locked_to(SpendCondition::lock_v1_of(policy));
  auto bp = *SpendCondition::branch_proof(policy, 1);
  Witness w;
  w.threshold = 1;
  w.keys = {s[1].pub};
  w.extension = bp.extension;
  Transaction tx = tx_with(w);
  const Hash256 txid = tx.txid();
  // Copied before any signature is set, so the two transactions differ only in the sighash that
  // was signed.
  Transaction v1_signed = tx;
  tx.inputs[1].witness.signatures = {
      SignatureEntry{0, s[1].sign(Transaction::sighash_v2(net.magic, txid, 1, spent, 1))}};
  ASSERT_TRUE(tx.inputs[1].witness.check());
  EXPECT_TRUE(validate::verify_input(tx, txid, 1, spent, net));

  // Same key and same coin, but signed over the version-1 hash. A branch witness is verified
  // against version 2 only, so a signature made for the plain form cannot be reused.
  v1_signed.inputs[1].witness.signatures = {
      SignatureEntry{0, s[1].sign(Transaction::sighash_v1(net.magic, txid, 1, spent))}};
  EXPECT_EQ(validate::verify_input(v1_signed, txid, 1, spent, net).error(),
            TxError::bad_signature(1));

  // A different wait changes the branch hash, hence the lock.
  Transaction other_wait = tx;
  // The coin was locked with a wait of 20. The witness states the wait itself, so a spender who
  // writes 19 reveals another lock id.
  std::get<Witness::Branch>(other_wait.inputs[1].witness.extension).wait = 19;
  EXPECT_EQ(validate::verify_input(other_wait, txid, 1, spent, net).error(),
            TxError::wrong_condition(1));
}

TEST_F(VerifyInput, ProgramWitnessOnlyMatchesTheLock) {
  HashLockCondition hl{fill(0), 1, {s[0].pub}, 5, 1, {s[1].pub}};
  Transaction tx = tx_with(hl.refund_witness({}));
  // The refund has no signatures and still passes, since verify_input only compares a program's
  // lock. Secret, signatures and waiting time are judged by HashLockCondition::verify_spend.
  EXPECT_TRUE(validate::verify_input(tx, tx.txid(), 1, coin_locked_to(hl.lock_id()), net));
  EXPECT_EQ(validate::verify_input(tx, tx.txid(), 1, coin_locked_to(fill(2)), net).error(),
            TxError::wrong_condition(1));
  // The transaction has two inputs. The lock is wrong as well, so missing_input shows that the
  // input number is checked first.
  EXPECT_EQ(validate::verify_input(tx, tx.txid(), 7, coin_locked_to(fill(2)), net).error(),
            TxError::missing_input(7));
}

// ---- hash locks

class HashLock : public VerifyInput {
 protected:
  std::array<std::uint8_t, 32> secret{};
  HashLockCondition cond;
  TxOutput spent;
  Hash256 txid;
  const std::uint64_t coin_height = 1000;

  void SetUp() override {
    secret.fill(0x42);
    // One key may claim with the secret; after 10 blocks two other keys may refund together. The
    // refund keys are ascending because the signers are sorted.
    cond = HashLockCondition{hashes::sha256(secret), 1, {s[0].pub}, 10, 2, {s[1].pub, s[2].pub}};
    spent = coin_locked_to(cond.lock_id());
    // An empty witness will do here: the txid is the same for whichever witness is used later.
    txid = tx_with(Witness{}).txid();
  }
  // The path, 0 for claim and 1 for refund, is part of the signed message, so a signature for one
  // path does not serve the other.
  Hash256 msg(std::uint8_t path) const {
    return Transaction::sighash_v3(net.magic, txid, 1, spent, path);
  }
  Result<HashLockCondition::Outcome, TxError> verify(const Witness& w, std::uint64_t height) {
    // The witness must hold a program, or this dereferences a null pointer.
    const Witness::Program& p = *w.program();
    return HashLockCondition::verify_spend(txid, 1, spent, coin_height, height, net.magic,
                                           p.program, p.items);
  }
  Witness claim() const {
    return cond.claim_witness(secret, {SignatureEntry{0, s[0].sign(msg(0))}});
  }
  Witness refund() const {
    return cond.refund_witness(
        {SignatureEntry{0, s[1].sign(msg(1))}, SignatureEntry{1, s[2].sign(msg(1))}});
  }
};

TEST_F(HashLock, ClaimAndRefundPaths) {
  // A claim has no waiting time and is valid at the coin's own height.
  auto c = verify(claim(), coin_height);
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->refund);

  // The coin is 9 blocks old, one short of the wait of 10; at age 10 the refund passes. Heights
  // are unsigned, so for the height 3 further down a bare subtraction of 1,000 would wrap to a
  // huge age and let the refund through.
  EXPECT_EQ(verify(refund(), coin_height + 9).error(), TxError::too_soon(1));
  auto r = verify(refund(), coin_height + 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->refund);
  EXPECT_EQ(r->refund_wait, 10u);
  // A spending height below the coin's counts as age 0.
  EXPECT_EQ(verify(refund(), 3).error(), TxError::too_soon(1));

  // The witness round-trips through the version-3 encoding.
  Witness w = claim();
  codec::Writer out;
  w.encode_v3(out);
  EXPECT_EQ(codec::decode_whole(out.view(), Witness::decode_v3), w);
  EXPECT_TRUE(w.check());
}

TEST_F(HashLock, SecretsAndSignatures) {
  // The signature is good, so the secret that does not hash to the stored value is the only reason
  // to fail.
  Witness wrong = cond.claim_witness({}, {SignatureEntry{0, s[0].sign(msg(0))}});
  EXPECT_EQ(verify(wrong, coin_height).error(), TxError::wrong_secret(1));

  Witness short_secret = claim();
  auto& items = std::get<Witness::Program>(short_secret.extension).items;
  // Item 0 is the path, item 1 the secret and item 2 the signature list. A secret of 31 bytes is a
  // malformed witness, hence bad_hash_lock and not wrong_secret.
  items[1].pop_back();
  EXPECT_EQ(verify(short_secret, coin_height).error(), TxError::bad_hash_lock());

  // Signed over the refund path but presented as a claim.
  Witness cross = cond.claim_witness(secret, {SignatureEntry{0, s[0].sign(msg(1))}});
  EXPECT_EQ(verify(cross, coin_height).error(), TxError::bad_signature(1));

  Witness one_of_two = cond.refund_witness({SignatureEntry{0, s[1].sign(msg(1))}});
  EXPECT_EQ(verify(one_of_two, coin_height + 10).error(), TxError::bad_signature_list());
  // Both signatures are valid and the threshold of 2 is met; only the descending key indexes are
  // wrong.
  Witness descending = cond.refund_witness(
      {SignatureEntry{1, s[2].sign(msg(1))}, SignatureEntry{0, s[1].sign(msg(1))}});
  EXPECT_EQ(verify(descending, coin_height + 10).error(), TxError::bad_signature_list());
}

TEST_F(HashLock, WitnessItemForms) {
  Bytes list = [] {
    codec::Writer w;
    // An encoded list of no signatures. decode_witness judges only the form of the items, so the
    // empty list counts as well-formed and the threshold is left to later checks.
    encode_signature_list(w, {});
    return w.take();
  }();
  Bytes list_trailing = list;
  list_trailing.push_back(0);
  Bytes sixteen;
  {
    codec::Writer w;
    codec::write_u32(w, 16);
    // An entry takes 65 bytes, a key index and a 64-byte signature. The 16 entries are complete,
    // so the number of entries is what gets refused.
    w.put(Bytes(16 * 65, 0));
    sixteen = w.take();
  }
  const Bytes secret32(32, 1);
  struct Case {
    const char* name;
    // The path byte fixes the number of items: 0 needs a 32-byte secret and a list, 1 needs the
    // list alone.
    std::vector<Bytes> items;
    bool ok;
  } cases[] = {
      {"refund", {Bytes{1}, list}, true},
      {"claim", {Bytes{0}, secret32, list}, true},
      {"refund with three items", {Bytes{1}, secret32, list}, false},
      {"claim with two items", {Bytes{0}, list}, false},
      {"claim secret 31", {Bytes{0}, Bytes(31, 1), list}, false},
      {"claim secret 33", {Bytes{0}, Bytes(33, 1), list}, false},
      {"path byte 2", {Bytes{2}, list}, false},
      {"path two bytes", {Bytes{1, 0}, list}, false},
      {"list with trailing byte", {Bytes{1}, list_trailing}, false},
      {"list of 16", {Bytes{1}, sixteen}, false},
      {"empty list item", {Bytes{1}, Bytes{}}, false},
      {"no items", {}, false},
  };
  for (const Case& c : cases) {
    auto r = HashLockCondition::decode_witness(c.items);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), TxError::bad_hash_lock()) << c.name;
    }
  }
}

TEST_F(HashLock, ConditionDecodeAndValidate) {
  Bytes enc = cond.encode();
  EXPECT_EQ(HashLockCondition::parse(enc), cond);
  // Decoding must use up the input exactly; one byte too many or too few is refused.
  Bytes trailing = enc;
  trailing.push_back(0);
  EXPECT_EQ(HashLockCondition::decode(trailing).error(), TxError::bad_hash_lock());
  Bytes truncated(enc.begin(), enc.end() - 1);
  EXPECT_EQ(HashLockCondition::decode(truncated).error(), TxError::bad_hash_lock());

  // The 30 keys are sorted as a whole, so each half is a valid ascending key set.
  auto many = keys_of(sorted_signers(30, 50));
  HashLockCondition big{fill(1), 1, {many.begin(), many.begin() + 15},
                        0,       1, {many.begin() + 15, many.end()}};
  // 32 bytes of hash, 4 of wait and twice 1 + 4 + 15 * 33 = 500 give 1,036. That decodes, but
  // validate refuses it, as it is over the 1,024 bytes a program may have. Dropping one 33-byte
  // key brings it to 1,003.
  EXPECT_EQ(big.encode().size(), 1036u);
  EXPECT_TRUE(HashLockCondition::decode(big.encode()));
  EXPECT_EQ(big.validate().error(), TxError::bad_hash_lock());
  HashLockCondition fits = big;
  fits.refund_keys.resize(14);  // 1,003 bytes
  EXPECT_TRUE(fits.validate());

  HashLockCondition sixteen = big;
  sixteen.claim_keys.push_back(many[29]);
  // Clearing the refund keys keeps the encoding far below the size limit, so the 16 claim keys are
  // what decode refuses.
  sixteen.refund_keys.clear();
  EXPECT_EQ(HashLockCondition::decode(sixteen.encode()).error(), TxError::bad_hash_lock());

  HashLockCondition bad_keys = cond;
  // Swapping the two keys puts them in descending order, which breaks the key-set rule.
  std::swap(bad_keys.refund_keys[0], bad_keys.refund_keys[1]);
  EXPECT_EQ(bad_keys.validate().error(), TxError::bad_hash_lock());
  // validate runs after the secret check, so a bad condition with a good
  // secret still fails as BadHashLock.
  HashLockCondition zero_threshold = cond;
  zero_threshold.claim_threshold = 0;
  // An empty signature list has exactly the zero signatures that this threshold asks for, so
  // validating the condition is what stops the spend.
  Witness w = zero_threshold.claim_witness(secret, {});
  EXPECT_EQ(verify(w, coin_height).error(), TxError::bad_hash_lock());
}

// ---- stake deposits

TEST(StakeDepositMessage, LayoutIsFinalityKeyLockRewardLockAmount) {
  OutputKind::Stake st;
  st.finality_key.fill(0xf1);
  st.reward_lock = fill(0xe2);
  // Each field has its own filler, so the expected text shows where it lands: 48 + 32 + 32 + 8 =
  // 120 bytes, with the amount in little-endian order at the end.
  TxOutput out{0x0102030405060708, fill(0xd3), st};
  auto m = StakeDeposit::message(out);
  ASSERT_TRUE(m);
  std::string finality;
  for (int i = 0; i < 48; ++i) finality += "f1";
  EXPECT_EQ(hex::encode(*m), finality + fill(0xd3).hex() + fill(0xe2).hex() + "0807060504030201");
  // A default output is no stake, so there is no message to sign.
  EXPECT_FALSE(StakeDeposit::message(TxOutput{}));
}

}  // namespace
}  // namespace solvenby
