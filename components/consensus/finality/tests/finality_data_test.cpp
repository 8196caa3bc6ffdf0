/*
 * Exercises the checks on a block's attestations and evidence that need no chain state, and the
 * hashes of the two lists. Small builders make valid input, each case breaks one rule, and
 * error_of turns the result into a string to compare. The cases also pin the order of checks: list
 * sizes and the signature budget come before the evidence rules, so an oversized list is reported
 * even if its contents are malformed. The last two tests go through whole transactions and blocks,
 * and compare list hashes with fixed values.
 */
#include "consensus/finality/finality_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "consensus/rules/block_validation.h"

namespace solvenby {
namespace {

const NetworkParams& P() {
  return NetworkParams::of(Network::testnet);
}

FinalityKey K(std::uint8_t b) {
  FinalityKey k;
  k.fill(b);
  return k;
}

// The defaults give attestations that differ only in the arguments passed, so a case can vary a
// single part of the sort key, the bits or the signature.
Attestation att(std::uint64_t target_epoch, std::uint32_t committee, std::uint64_t slot = 10,
                std::uint8_t bits = 1, std::uint8_t sig = 0) {
  Attestation a;
  a.committee_index = committee;
  a.data = AttestationData{slot, 1, Hash256{}, target_epoch, Hash256{}};
  a.aggregation_bits = {bits};
  a.signature.fill(sig);
  return a;
}

// A double vote by keys 1 and 2: same target epoch, different target block.
Evidence double_vote() {
  Evidence e;
  e.vote1.keys = {K(1), K(2)};
  e.vote1.data = AttestationData{10, 1, Hash256{}, 2, Hash256{}};
  e.vote2.keys = {K(2), K(3)};
  e.vote2.data = e.vote1.data;
  e.vote2.data.target_block.bytes[0] = 1;
  return e;
}

// Also checks the error kind on each failure, so callers compare only the text.
std::string error_of(std::span<const Attestation> a, std::span<const Evidence> e,
                     std::uint64_t deposits = 0) {
  auto r = ffg::check_attestations(a, e, deposits, P());
  if (r) return "ok";
  EXPECT_EQ(r.error().kind, BlockError::Kind::BadFinalityData);
  return r.error().text;
}

std::vector<Attestation> ordered(std::size_t n) {
  std::vector<Attestation> v;
  // A rising committee index under one target epoch keeps the list sorted and free of repeats, so
  // tests on counts aren't stopped by the order rules.
  for (std::size_t i = 0; i < n; ++i) v.push_back(att(5, static_cast<std::uint32_t>(i)));
  return v;
}

TEST(FinalityChecks, CountsAndSignatureBudget) {
  // Four identical pieces of evidence pass: repeats are refused among attestations, but not here.
  std::vector<Evidence> four(4, double_vote());
  EXPECT_EQ(error_of(ordered(64), four), "ok");
  // 65 signatures are far below the budget of 512, so this refusal comes from the limit of 64
  // attestations alone.
  EXPECT_EQ(error_of(ordered(65), {}), "too many");
  std::vector<Evidence> five(5, double_vote());
  EXPECT_EQ(error_of({}, five), "too many");

  // 64 + 2*4 + 4*128 = 584 signatures. The count check runs before any
  // evidence check, so the proofs need not be well formed here.
  std::vector<Evidence> heavy(4, double_vote());
  for (auto& e : heavy) e.proofs.resize(128);
  EXPECT_EQ(error_of(ordered(64), heavy), "over the signature budget");
  // 64 + 8 = 72: deposits of 440 reach exactly 512, one more is over.
  EXPECT_EQ(error_of(ordered(64), four, 440), "ok");
  EXPECT_EQ(error_of(ordered(64), four, 441), "over the signature budget");
  // A deposit count near the top of u64 saturates instead of wrapping.
  EXPECT_EQ(error_of(ordered(1), {}, ~0ull), "over the signature budget");
}

TEST(FinalityChecks, AttestationOrderAndRepeats) {
  struct Case {
    const char* name;
    std::vector<Attestation> list;
    const char* want;
  };
  // Entries sort by target epoch, then committee, then slot. Those with equal keys form a run in
  // which only an entry with the same bits and the same signature is a repeat. The run of bits 1,
  // 2, 1 shows that comparing neighbours isn't enough.
  const Case cases[] = {
      {"target epoch first", {att(6, 0), att(5, 9)}, "attestations out of order"},
      {"committee then slot", {att(5, 1, 10), att(5, 1, 9)}, "attestations out of order"},
      {"ascending", {att(5, 9), att(6, 0), att(6, 0, 11)}, "ok"},
      {"same key, other bits", {att(5, 1, 10, 1), att(5, 1, 10, 2)}, "ok"},
      {"same key, same bits, other signature", {att(5, 1, 10, 1, 0), att(5, 1, 10, 1, 7)}, "ok"},
      {"repeat", {att(5, 1, 10, 1), att(5, 1, 10, 1)}, "an attestation repeats"},
      {"repeat across the run",
       {att(5, 1, 10, 1), att(5, 1, 10, 2), att(5, 1, 10, 1)},
       "an attestation repeats"},
      {"equal bits in different runs", {att(5, 1, 10, 1), att(5, 2, 10, 1)}, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.list, {}), c.want) << c.name;

  // Block ids order bytewise after the numbers.
  Attestation a = att(5, 1), b = att(5, 1);
  a.data.source_block.bytes[0] = 2;
  b.data.source_block.bytes[0] = 1;
  // The source block is compared before the target block. By target alone, a (0) would come before
  // b (9) and the list would pass; by source, 2 comes before 1 and it is refused.
  b.data.target_block.bytes[0] = 9;
  std::vector<Attestation> by_block{a, b};
  EXPECT_EQ(error_of(by_block, {}), "attestations out of order");
  // A longer bit field with the same prefix is different bits.
  Attestation c = att(5, 1), d = att(5, 1);
  d.aggregation_bits.push_back(0);
  std::vector<Attestation> lengths{c, d};
  EXPECT_EQ(error_of(lengths, {}), "ok");
}

TEST(FinalityChecks, EvidenceRules) {
  // Each call changes a fresh valid double vote, so a case fails only for the rule it breaks.
  auto with = [](auto change) {
    Evidence e = double_vote();
    change(e);
    return e;
  };
  auto surround = [](Evidence& e) {
    // Vote 1 runs from epoch 1 to 6 and encloses vote 2, which runs from 2 to 5.
    e.vote1.data = AttestationData{1, 1, Hash256{}, 6, Hash256{}};
    e.vote2.data = AttestationData{1, 2, Hash256{}, 5, Hash256{}};
  };
  struct Case {
    const char* name;
    Evidence evidence;
    const char* want;
  };
  // A conflict is either one target epoch with differing data, where even another slot is enough,
  // or vote 1 strictly surrounding vote 2. The last case has 129 proofs, which with two votes stay
  // within the budget of 512, so the limit per piece of evidence is what refuses it.
  const std::vector<Case> cases = {
      {"double vote", double_vote(), "ok"},
      {"double vote differing only in slot", with([](Evidence& e) {
         e.vote2.data = e.vote1.data;
         e.vote2.data.slot += 1;
       }),
       "ok"},
      {"vote 1 has no keys", with([](Evidence& e) { e.vote1.keys.clear(); }),
       "evidence names too few or too many keys"},
      {"vote 2 has no keys", with([](Evidence& e) { e.vote2.keys.clear(); }),
       "evidence names too few or too many keys"},
      {"65 keys", with([](Evidence& e) {
         e.vote1.keys.clear();
         for (int i = 0; i < 65; ++i) e.vote1.keys.push_back(K(static_cast<std::uint8_t>(i)));
       }),
       "evidence names too few or too many keys"},
      {"64 keys", with([](Evidence& e) {
         e.vote1.keys.clear();
         // Keys 0 to 63 ascend and include key 2, so the votes still share a key and the largest
         // allowed list passes.
         for (int i = 0; i < 64; ++i) e.vote1.keys.push_back(K(static_cast<std::uint8_t>(i)));
       }),
       "ok"},
      {"keys descending", with([](Evidence& e) {
         e.vote1.keys = {K(2), K(1)};
       }),
       "evidence keys out of order"},
      {"key repeated", with([](Evidence& e) {
         // Keys must ascend strictly, so an equal neighbour counts as out of order.
         e.vote2.keys = {K(2), K(2)};
       }),
       "evidence keys out of order"},
      {"identical votes", with([](Evidence& e) { e.vote2.data = e.vote1.data; }),
       "evidence votes don't conflict"},
      {"vote 1 surrounds vote 2", with(surround), "ok"},
      {"vote 2 surrounds vote 1", with([&](Evidence& e) {
         surround(e);
         // Evidence has a fixed direction: with the surrounding vote second, the same pair is
         // refused.
         std::swap(e.vote1.data, e.vote2.data);
       }),
       "evidence votes don't conflict"},
      {"different targets, same source", with([](Evidence& e) {
         e.vote1.data = AttestationData{1, 1, Hash256{}, 6, Hash256{}};
         // Equal sources don't surround: vote 1 would have to start before epoch 1, not in it.
         e.vote2.data = AttestationData{1, 1, Hash256{}, 5, Hash256{}};
       }),
       "evidence votes don't conflict"},
      {"no shared key", with([](Evidence& e) {
         e.vote2.keys = {K(3), K(4)};
       }),
       "evidence votes share no key"},
      {"proofs in order, of named keys", with([](Evidence& e) {
         // Key 1 is named only by vote 1 and key 3 only by vote 2; a proof may belong to a key of
         // either vote.
         e.proofs = {InlineProof{K(1), {}}, InlineProof{K(3), {}}};
       }),
       "ok"},
      {"proofs out of order", with([](Evidence& e) {
         e.proofs = {InlineProof{K(3), {}}, InlineProof{K(1), {}}};
       }),
       "inline proofs out of order"},
      {"proof repeated", with([](Evidence& e) {
         e.proofs = {InlineProof{K(1), {}}, InlineProof{K(1), {}}};
       }),
       "inline proofs out of order"},
      {"proof for another key", with([](Evidence& e) {
         e.proofs = {InlineProof{K(9), {}}};
       }),
       "an inline proof for a key the evidence doesn't name"},
      {"129 proofs", with([](Evidence& e) { e.proofs.resize(129); }), "too many inline proofs"},
  };
  for (const Case& c : cases) {
    std::vector<Evidence> list{c.evidence};
    EXPECT_EQ(error_of({}, list), c.want) << c.name;
  }
  // The first broken evidence in list order is the one reported.
  std::vector<Evidence> two{double_vote(), with([](Evidence& e) { e.vote1.keys.clear(); })};
  EXPECT_EQ(error_of({}, two), "evidence names too few or too many keys");
}

TEST(FinalityChecks, BlockDepositsCountStakeOutputs) {
  Transaction tx;
  tx.outputs.push_back(TxOutput{1, Hash256{}, OutputKind::Payment{}});
  for (int i = 0; i < 3; ++i) tx.outputs.push_back(TxOutput{1, Hash256{}, OutputKind::Stake{}});
  std::vector<Transaction> txs(2, tx);
  // Two transactions with three stake outputs each make 6; the payment output isn't counted.
  EXPECT_EQ(ffg::count_deposits(txs), 6u);
  std::vector<Evidence> four(4, double_vote());
  // 6 deposits + 64 + 8 = 78: fine; with 441 stake outputs it is not.
  EXPECT_TRUE(ffg::check_block_finality_data(txs, ordered(64), four, P()));
  Transaction big;
  // 441 + 64 + 8 = 513, one more than the budget allows.
  for (int i = 0; i < 441; ++i) big.outputs.push_back(TxOutput{1, Hash256{}, OutputKind::Stake{}});
  std::vector<Transaction> heavy{big};
  auto r = ffg::check_block_finality_data(heavy, ordered(64), four, P());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BlockError::bad_finality_data("over the signature budget"));

  // The overload that takes a block has to agree with the one that takes separate lists, both for
  // refusal and for acceptance.
  Block block;
  block.transactions = heavy;
  block.attestations = ordered(64);
  block.evidence = four;
  EXPECT_EQ(ffg::check_block_finality_data(block, P()).error(),
            BlockError::bad_finality_data("over the signature budget"));
  block.transactions = txs;
  EXPECT_TRUE(ffg::check_block_finality_data(block, P()));
}

TEST(FinalityListHashes, MatchIndependentComputation) {
  // Reference values from Python's hashlib over the same bytes.
  EXPECT_EQ(ffg::attestations_hash({}).hex(),
            "c5c04e655e1c96807e3c7a53ea32414cf00e9649ffb31e55d6ac75555170b65a");
  EXPECT_EQ(ffg::evidence_hash({}).hex(),
            "e23a46ec2181141da613bea9a25677e73bba9366e0b31a6f4aaa9b3eac41de23");

  Attestation a;
  a.committee_index = 5;
  // The eight bytes of the slot all differ, so writing them in the wrong byte order would change
  // the hash.
  a.data = AttestationData{0x0102030405060708, 3, Hash256{}, 4, Hash256{}};
  a.data.source_block.bytes.fill(0x11);
  a.data.target_block.bytes.fill(0x22);
  a.aggregation_bits = {1, 1};
  a.signature.fill(0x33);
  // Hashing applies no list rules: check_attestations would refuse this pair as a repeat, but it
  // still has a hash.
  std::vector<Attestation> two{a, a};
  EXPECT_EQ(ffg::attestations_hash(two).hex(),
            "15c1a0d608281a6a2733e2404aa54dd89cb0c6c43c1a46a88a43d570e536950a");

  Evidence e;
  // The votes have one key and two keys and different signatures, so swapped votes or misread list
  // lengths change the result.
  e.vote1 = IndexedVote{{K(0xa1)}, a.data, {}};
  e.vote1.signature.fill(0x44);
  e.vote2 = IndexedVote{{K(0xa1), K(0xa2)}, a.data, {}};
  e.vote2.data.slot += 1;
  e.vote2.signature.fill(0x45);
  InlineProof p{K(0xa1), {}};
  p.proof.fill(0x55);
  e.proofs = {p};
  std::vector<Evidence> one{e};
  EXPECT_EQ(ffg::evidence_hash(one).hex(),
            "7d33caa722c268332b23d8b8249c23249f6c6b9c8ba0860f3f91ade11e2b4703");
}

}  // namespace
}  // namespace solvenby
