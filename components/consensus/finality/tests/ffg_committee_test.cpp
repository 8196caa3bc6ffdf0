/*
 * Exercises the path from a validator set to a justified checkpoint: shuffling, cutting the active
 * validators into committees, checking an attestation against them, marking its voters and
 * weighing the marks at an epoch boundary. FakeChain supplies block ids and draw seeds, and the
 * AttestationCheck fixture adds a state, real keys and a hand-set committee table. Its make and
 * sign build a vote from committee seats, which the tests then spoil. With regtest's five-block
 * epochs, target epoch e means the block at height 5e, and its committee i votes at slot 5e + 2 +
 * i.
 */
#include "consensus/finality/ffg_committee.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "consensus/testing/ffg_fixtures.h"

namespace solvenby {
namespace {

using namespace ffg_test;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

Hash256 seq_seed() {
  Hash256 s;
  for (int i = 0; i < 32; ++i) s.bytes[i] = static_cast<std::uint8_t>(i);
  return s;
}

// Block ids and draw seeds of a chain up to its tip.
class FakeChain : public FfgChainView {
 public:
  explicit FakeChain(std::uint64_t tip) : tip_(tip) {}
  std::optional<Hash256> block_id_at(std::uint64_t h) const override {
    // No block exists above the tip, so a test can take a checkpoint block away by choosing a low
    // tip.
    if (h > tip_) return std::nullopt;
    return id(h);
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t h) const override {
    // A height can have a block id and still no draw seed: only entries put into seeds_ count.
    auto it = seeds_.find(h);
    if (it == seeds_.end()) return std::nullopt;
    return it->second;
  }
  // The offset keeps chain ids apart from the small values used for foreign blocks: height 10
  // gives 0x8a, while hash_of(1) would need height 129. Ids repeat after 256 heights.
  static Hash256 id(std::uint64_t h) { return hash_of(static_cast<std::uint8_t>(0x80 + h)); }
  std::map<std::uint64_t, Hash256> seeds_;

 private:
  std::uint64_t tip_;
};

// Shuffled positions computed independently (Python hashlib).
TEST(FfgCommittee, ShuffleMatchesIndependentComputation) {
  const Hash256 seed = seq_seed();
  std::vector<std::uint64_t> small;
  // The ten results must be a permutation of 0 to 9, as a repeat would seat one validator twice
  // and leave out another.
  for (std::uint64_t i = 0; i < 10; ++i) small.push_back(ffg_state::shuffle(i, 10, seed));
  EXPECT_EQ(small, (std::vector<std::uint64_t>{5, 2, 3, 1, 9, 6, 7, 4, 0, 8}));
  // 255 and 256 straddle a one-byte boundary, 999 is the last index, and 123456 below needs more
  // than 16 bits.
  const std::pair<std::uint64_t, std::uint64_t> big[] = {{0, 351},   {1, 409},   {255, 144},
                                                         {256, 117}, {511, 983}, {999, 868}};
  for (auto [i, want] : big) EXPECT_EQ(ffg_state::shuffle(i, 1000, seed), want) << i;
  EXPECT_EQ(ffg_state::shuffle(123456, 300000, seed), 192846u);
}

TEST(FfgCommittee, CommitteesOfAnEpoch) {
  FfgState s;
  for (std::uint8_t i = 0; i < 8; ++i) {
    // This validator still takes index 1, so the later ones keep their loop number as index.
    if (i == 1) {
      s.append_validator(key_of(i));  // no stake: not active
    } else {
      add_active_stake(s, op(i), key_of(i), 100 + i);
    }
  }
  // Cutting seven active validators at 7k / 3 rounded down, that is at 0, 2, 4 and 7, gives the
  // sizes 2, 2 and 3. Members are validator indices in shuffled order, so a seat number is not a
  // validator index.
  const EpochCommittees c = ffg_state::committees(regtest(), s, 4, seq_seed());
  EXPECT_EQ(c, (EpochCommittees{{7, 2}, {5, 3}, {0, 4, 6}}));

  FfgState two;
  add_active_stake(two, op(1), key_of(1), 5);
  add_active_stake(two, op(2), key_of(2), 5);
  // For two validators the same cuts fall at 0, 0, 1 and 2, leaving the first committee empty. The
  // number of committees follows the network parameters, not the validator count.
  const EpochCommittees few = ffg_state::committees(regtest(), two, 0, seq_seed());
  ASSERT_EQ(few.size(), 3u);
  EXPECT_TRUE(few[0].empty());
  EXPECT_EQ(few[1].size() + few[2].size(), 2u);
  EXPECT_EQ(ffg_state::committees(NetworkParams::of(Network::mainnet), two, 0, seq_seed()).size(),
            18u);
}

TEST(FfgCommittee, CommitteeSeed) {
  FakeChain chain(100);
  Hash256 draw;
  draw.bytes.fill(0xAB);
  // Epoch e reads the draw seed at height 5(e - 1): epoch 3 finds this one at 10, epoch 2 looks at
  // 5, where only a block id exists, and epoch 0 has no earlier boundary.
  chain.seeds_[10] = draw;
  EXPECT_FALSE(ffg_state::committee_seed(regtest(), 0, chain));
  EXPECT_FALSE(ffg_state::committee_seed(regtest(), 2, chain));  // block 5 unknown
  auto seed = ffg_state::committee_seed(regtest(), 3, chain);
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->hex(), "4eed76c0f047bcc8b483af0517fbff8ca56a5203d9361e525eb7dab9dd44757e");
}

// Four validators with real keys; committees of epoch 2 set by hand.
class AttestationCheck : public ::testing::Test {
 protected:
  AttestationCheck() : chain_(40) {
    // Validator i must own secrets_[i], because sign looks keys up by validator index.
    for (std::uint8_t i = 0; i < 4; ++i) {
      Bytes ikm(32, static_cast<std::uint8_t>(i + 1));
      secrets_.push_back(*bls::SecretKey::from_seed(ikm));
      add_active_stake(state_, op(i), secrets_.back().public_key(), 100);
    }
    state_.finality_on = true;
    // A vote for the including block's own epoch must name current_justified, and one for the
    // epoch before it previous_justified. The two differ, so a mix-up is noticed.
    state_.current_justified = {1, FakeChain::id(5), 0};
    state_.previous_justified = {0, Hash256{}, 0};
    // Epoch 2 has committees of three, of nine (with repeats, as there are four validators) to
    // need a second byte of bits, and of none. In epoch 3, member 7 names no validator.
    table_.set(2, {{0, 1, 2}, {0, 1, 2, 3, 0, 1, 2, 3, 0}, {}});
    table_.set(3, {{0, 1, 7}});
  }

  // A vote of committee `index` for target epoch `target`, signed by the
  // given members.
  Attestation make(std::uint64_t target, std::uint32_t index, std::vector<std::uint32_t> members,
                   std::uint64_t height) const {
    Attestation a;
    a.committee_index = index;
    a.data.slot = target * 5 + 2 + index;
    a.data.target_epoch = target;
    a.data.target_block = FakeChain::id(target * 5);
    // The inclusion height decides the source: for target 2, height 13 lies in epoch 2 and takes
    // the current one, while 16 lies in epoch 3 and takes the previous one.
    const Checkpoint& src =
        target == height / 5 ? state_.current_justified : state_.previous_justified;
    a.data.source_epoch = src.epoch;
    a.data.source_block = src.block_id;
    const auto* committee = table_.committee(target, index);
    // With no committee the bits only need to look plausible.
    a.aggregation_bits = committee ? *ffg::bits_from_indices(committee->size(), members) : Bytes{1};
    sign(a, members);
    return a;
  }
  // Members are committee seats, mapped to validators before a key is picked; without a committee
  // they count as validator indices. Validators without a key are passed over: seats 0 and 2 of
  // epoch 3 name validators 0 and 7, and only 0 signs. The message covers a.data alone, so a
  // change there needs a new signature, while one to the bits does not.
  void sign(Attestation& a, const std::vector<std::uint32_t>& members) const {
    const Hash256 msg = ffg::vote_message(regtest(), genesis_, a.data);
    std::vector<BlsSignature> sigs;
    const auto* committee = table_.committee(a.data.target_epoch, a.committee_index);
    for (std::uint32_t m : members) {
      const std::uint32_t v = committee ? (*committee)[m] : m;
      if (v < secrets_.size()) sigs.push_back(secrets_[v].sign(msg.view()));
    }
    if (auto agg = ffg::aggregate_signatures(sigs)) a.signature = *agg;
  }
  // Only judges the vote and leaves state_ as it is; marks are set by check_block_attestation.
  auto check(const Attestation& a, std::uint64_t height, bool verify = true) const {
    return ffg_state::check_attestation(state_, regtest(), genesis_, height, a, chain_, table_,
                                        verify);
  }

  Hash256 genesis_ = hash_of(0xEE);
  std::vector<bls::SecretKey> secrets_;
  FfgState state_;
  FakeChain chain_;
  CommitteeTable table_;
};

// The cases start from the same valid vote, and the expected text names the first rule that fails.
// Later rules may be broken too: changed vote data also spoils the signature, but an earlier rule
// answers first.
TEST_F(AttestationCheck, RulesInOrder) {
  struct Case {
    const char* name;
    std::uint64_t height;
    std::function<void(Attestation&)> spoil;
    const char* error;
  };
  // Needed where a changed vote must still pass, because the source is part of the signed data.
  auto resign = [this](Attestation& a) { sign(a, {0, 2}); };
  // The base vote has slot 12 and may be included from 13 to 17, so 12 and 18 lie just outside.
  // Its target must be the including block's epoch or the one before: 21 lies in epoch 4 and 8 in
  // epoch 1, both wrong for target 2. In the padding case three members use bits 0 to 2, and 0x08
  // sets bit 3.
  const std::vector<Case> cases = {
      {"valid", 13, [](Attestation&) {}, nullptr},
      {"last height of the window", 17,
       [&](Attestation& a) {
         // 17 lies in epoch 3, so the vote needs the previous source; a later case shows the
         // unchanged vote failing at this height.
         a.data.source_epoch = 0;
         a.data.source_block = Hash256{};
         resign(a);
       },
       nullptr},
      {"target two epochs back", 21, [](Attestation&) {}, "attestation for another epoch"},
      {"target ahead", 8, [](Attestation&) {}, "attestation for another epoch"},
      {"committee index 3", 13, [](Attestation& a) { a.committee_index = 3; },
       "attestation slot isn't its committee's"},
      {"slot of another committee", 13, [](Attestation& a) { a.data.slot = 13; },
       "attestation slot isn't its committee's"},
      {"included at its slot", 12, [](Attestation&) {}, "attestation outside its inclusion window"},
      {"after the window", 18, [](Attestation&) {}, "attestation outside its inclusion window"},
      {"target of another chain", 13, [](Attestation& a) { a.data.target_block = hash_of(1); },
       "attestation target isn't this chain's checkpoint"},
      {"source not justified", 13, [](Attestation& a) { a.data.source_epoch = 0; },
       "attestation source isn't the justified checkpoint"},
      {"previous-epoch target needs the previous source", 17, [](Attestation&) {},
       "attestation source isn't the justified checkpoint"},
      {"empty committee", 15,
       [](Attestation& a) {
         // Zero bytes would fit zero members, yet the length rule refuses an empty committee. Slot
         // 14 is 10 + 2 + 2, and 15 is its first inclusion height.
         a.committee_index = 2;
         a.data.slot = 14;
         a.data.source_epoch = 0;  // included in epoch 3: the previous source
         a.data.source_block = Hash256{};
         a.aggregation_bits = {};
       },
       "attestation bits the wrong length"},
      {"bits too long", 13, [](Attestation& a) { a.aggregation_bits.push_back(0); },
       "attestation bits the wrong length"},
      {"padding set", 13, [](Attestation& a) { a.aggregation_bits[0] |= 0x08; },
       "attestation bits padded with ones"},
      {"nine members, bit 9", 14,
       [](Attestation& a) {
         // Nine members use bits 0 to 8, so the second byte may hold at most 0x01; 0x02 there is
         // bit 9.
         a.committee_index = 1;
         a.data.slot = 13;
         a.aggregation_bits = {0x01, 0x02};
       },
       "attestation bits padded with ones"},
      {"nine members, no bit", 14,
       [](Attestation& a) {
         a.committee_index = 1;
         a.data.slot = 13;
         a.aggregation_bits = {0x00, 0x00};
       },
       "attestation with no bit set"},
      {"signed by others", 13,
       [this](Attestation& a) {
         // The bits still claim seats 0 and 2, so the keys they select don't match the signers.
         sign(a, {0, 1});
       },
       "attestation signature"},
  };
  for (const Case& c : cases) {
    Attestation a = make(2, 0, {0, 2}, 13);
    c.spoil(a);
    auto r = check(a, c.height);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, BlockError::Kind::BadFinalityData) << c.name;
      EXPECT_EQ(r.error().text, c.error) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text;
      // The result lists validator indices; in this committee seats 0 and 2 hold validators 0 and
      // 2.
      EXPECT_EQ(*r, (std::vector<std::uint32_t>{0, 2})) << c.name;
    }
  }
}

TEST_F(AttestationCheck, CommitteesAndValidatorsMustBeKnown) {
  // Epoch 1 has no committees; the rules before that one pass.
  Attestation a = make(1, 0, {0}, 11);
  // Slot 7 may be included from 8 to 12, and at 11 epoch 1 is the previous one, so the missing
  // table entry is what fails.
  auto r = check(a, 11);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "no committees for the target");
  // Below one epoch only target epoch 0 is possible, which never has
  // committees.
  state_.current_justified = {0, Hash256{}, 0};
  // Slot 2 and height 3 both lie in epoch 0, so the source is the current_justified set just
  // above.
  r = check(make(0, 0, {0}, 3), 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "no committees for the target");
  // Committee of epoch 3 names validator 7, which does not exist.
  state_.current_justified = {1, FakeChain::id(5), 0};
  Attestation b = make(3, 0, {0, 2}, 18);
  // Seat 2 holds validator 7 in a set of four. That validator's share of the signature is absent
  // as well, but the unknown validator is reported first.
  r = check(b, 18);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "a committee names an unknown validator");
}

TEST_F(AttestationCheck, SignatureIsSkippedWhenAsked) {
  Attestation a = make(2, 0, {0, 2}, 13);
  a.signature = BlsSignature{};
  EXPECT_FALSE(check(a, 13, true));
  EXPECT_TRUE(check(a, 13, false));
}

TEST_F(AttestationCheck, MarksOfCountedVotes) {
  FfgState s = state_;
  // Target 2 is the current epoch at 13, so the voters get kCurTarget; at 16, in epoch 3, the same
  // target counts as the previous one.
  auto r = ffg_state::check_block_attestation(s, regtest(), genesis_, 13, make(2, 0, {0, 2}, 13),
                                              chain_, table_, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(s.validator(0)->marks, ffg_marks::kCurTarget);
  EXPECT_EQ(s.validator(1)->marks, 0);
  EXPECT_EQ(s.validator(2)->marks, ffg_marks::kCurTarget);

  Attestation prev = make(2, 0, {1}, 16);
  r = ffg_state::check_block_attestation(s, regtest(), genesis_, 16, prev, chain_, table_, true);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(s.validator(1)->marks, ffg_marks::kPrevTarget);

  const FfgState before = s;
  prev.signature = BlsSignature{};
  EXPECT_FALSE(
      ffg_state::check_block_attestation(s, regtest(), genesis_, 16, prev, chain_, table_, true));
  EXPECT_EQ(s, before);
  EXPECT_EQ(state_.validator(0)->marks, 0);  // the original copy is untouched
}

TEST(FfgCommittee, MainnetCommitteeSlots) {
  const NetworkParams& p = NetworkParams::of(Network::mainnet);
  FfgState s;
  FakeChain chain(0);  // no checkpoint blocks known
  CommitteeTable none;
  Attestation a;
  a.data.target_epoch = 3;
  a.committee_index = 17;
  // Index 17 is the last of mainnet's 18 committees, and 2 + 17 = 19 is the final slot of a
  // 20-slot epoch. Height 79 equals the slot itself, one block too early for inclusion.
  a.data.slot = 3 * 20 + 19;
  // Slot rule passes; the inclusion window is the next one checked.
  auto r = ffg_state::check_attestation(s, p, Hash256{}, 79, a, chain, none, false);
  EXPECT_EQ(r.error().text, "attestation outside its inclusion window");
  a.committee_index = 18;
  r = ffg_state::check_attestation(s, p, Hash256{}, 79, a, chain, none, false);
  EXPECT_EQ(r.error().text, "attestation slot isn't its committee's");
}

// Justification at the boundary into epoch a compares the marks of a - 2
// (0x01) and a - 1 (0x02) against two thirds of the weight.
TEST(FfgCommittee, JustificationStep) {
  const NetworkParams& p = regtest();
  FakeChain chain(100);
  // The settled values 11 and 22 differ, to show which epoch's value ends up in the new
  // checkpoint.
  auto build = [](std::uint64_t heavy, std::uint8_t heavy_marks, std::uint8_t light_marks) {
    FfgState s;
    s.finality_on = true;
    s.current_justified = {2, FakeChain::id(10), 7};
    s.justification_bits = 0x05;
    s.previous_epoch_settled = 11;
    s.current_epoch_settled = 22;
    add_active_stake(s, op(1), key_of(1), heavy);
    add_active_stake(s, op(2), key_of(2), 100);
    // The stakes must be added first, because that creates the entries 0 and 1 replaced here.
    s.set_validator(0, FfgValidator{key_of(1), 0, heavy_marks, 0, 0});
    s.set_validator(1, FfgValidator{key_of(2), 0, light_marks, 0, 0});
    return s;
  };
  struct Case {
    const char* name;
    std::uint64_t heavy;
    std::uint8_t heavy_marks, light_marks;
    JustificationResult want;
  };
  const std::uint8_t both = ffg_marks::kPrevTarget | ffg_marks::kCurTarget;
  // 200 of 300 is enough, as 3 * 200 = 2 * 300; 199 of 299 is not, as 597 < 598. At a = 5, epoch 3
  // means block 15 and epoch 4 block 20. The bits shift from 0x05 to 0x0A; epoch 3 sets 0x02,
  // which is already there, and epoch 4 sets 0x01, giving 0x0B.
  const Case cases[] = {
      {"exactly two thirds, epoch a-2",
       200,
       ffg_marks::kPrevTarget,
       0,
       {{3, FakeChain::id(15), 11}, 0x0A | 0x02}},
      {"one unit less", 199, ffg_marks::kPrevTarget, 0, {{2, FakeChain::id(10), 7}, 0x0A}},
      {"epoch a-1 only", 200, ffg_marks::kCurTarget, 0, {{4, FakeChain::id(20), 22}, 0x0B}},
      {"both: a-1 wins", 200, both, both, {{4, FakeChain::id(20), 22}, 0x0B}},
  };
  for (const Case& c : cases) {
    const FfgState s = build(c.heavy, c.heavy_marks, c.light_marks);
    EXPECT_EQ(ffg_state::justification_step(s, p, 5, chain), c.want) << c.name;
  }
  FfgState s = build(200, both, both);
  const JustificationResult shifted{{2, FakeChain::id(10), 7}, 0x0A};
  EXPECT_EQ(ffg_state::justification_step(s, p, 2, chain), shifted);  // a < 3
  FakeChain short_chain(19);                                          // no block at (a - 1) * L
  // Block 20 is beyond tip 19, so epoch 4 can't be justified and epoch 3 is taken instead.
  EXPECT_EQ(ffg_state::justification_step(s, p, 5, short_chain),
            (JustificationResult{{3, FakeChain::id(15), 11}, 0x0A | 0x02}));
  // Height 24 belongs to epoch 4, so the boundary it looks ahead to is 25, the one into epoch 5.
  EXPECT_EQ(ffg_state::prospective_justified(s, p, 24, chain),
            ffg_state::justification_step(s, p, 5, chain));
  // With finality off the bits go on shifting, but even full marks justify nothing.
  s.finality_on = false;
  EXPECT_EQ(ffg_state::justification_step(s, p, 5, chain), shifted);
  // 0x0F shifts to 0x1E, and keeping the low four bits leaves 0x0E.
  s.justification_bits = 0x0F;  // only four bits are kept
  EXPECT_EQ(ffg_state::justification_step(s, p, 5, chain).bits, 0x0E);
}

}  // namespace
}  // namespace solvenby
