// Finality votes and slashing evidence at the node, on a regtest chain
// whose stakers attest with real BLS keys: votes checked against the tip,
// pooled and relayed; conflicting votes of one key from two peers turned
// into evidence that the chain's own checks accept; peer evidence and its
// refusals.
#include "node/votes/finality_intake.h"

#include <gtest/gtest.h>

#include "consensus/finality/attestation.h"
#include "node/testing/vote_chain.h"
#include "node/votes/vote_messages.h"

namespace solvenby {
namespace {

using votes_test::CountingAllowance;
using votes_test::regtest;
using Staker = chain_testing::StakeChain::Staker;
using Duty = ChainState::AttestationDuty;
using VKind = FinalityVoteRefusal::Kind;

TEST(SingleSigner, OnlyOneBitAnywhere) {
  struct Case {
    const char* name;
    Bytes bits;
    std::optional<std::uint64_t> index;
  };
  Bytes far(8192, 0);
  far.back() = 0x80;
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"no bit", {0, 0, 0}, std::nullopt},
      {"first bit", {1}, 0},
      {"bit 3 of byte 2", {0, 0, 8}, 19},
      {"two bits in a byte", {3}, std::nullopt},
      {"two bits in two bytes", {1, 0, 1}, std::nullopt},
      {"last bit of 8192 bytes", far, 8192 * 8 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attest::single_signer(c.bits), c.index);
  }
}

class FinalityIntakeTest : public votes_test::VoteChain {
 protected:
  // A staker with a duty at the tip whose vote no block carries yet.
  std::optional<std::pair<const Staker*, Duty>> open_duty() {
    for (const Staker& s : chain->stakers()) {
      auto d = cs->attestation_duty(s.finality_key);
      if (!d || !*d) continue;
      if (chain->attested.contains({(*d)->slot, (*d)->committee_index})) continue;
      return std::pair{&s, **d};
    }
    return std::nullopt;
  }

  static AttestationData data_of(const Duty& d) {
    return AttestationData{d.slot, d.source_epoch, d.source_block, d.target_epoch, d.target_block};
  }

  Attestation single(const Staker& s, const Duty& d, const AttestationData& data) const {
    Attestation a;
    a.committee_index = d.committee_index;
    a.data = data;
    a.aggregation_bits = *ffg::bits_from_indices(d.committee_size, std::span(&d.position, 1));
    a.signature = s.finality.sign(ffg::vote_message(regtest(), genesis(), data).view());
    return a;
  }

  const Hash256& genesis() const { return cs->genesis_id(); }

  // Grows until finality is on and some staker has an open duty.
  std::pair<const Staker*, Duty> grow_to_duty(std::uint64_t from) {
    grow(from);
    // Finality switches on a few epochs after the first stakes join.
    for (int i = 0; i < 200; ++i) {
      auto state = cs->tip_finality_state();
      if (state && (*state)->finality_on) break;
      grow(cs->tip_height() + 1);
    }
    for (int i = 0; i < 10; ++i) {
      if (auto d = open_duty()) return *d;
      grow(cs->tip_height() + 1);
    }
    ADD_FAILURE() << "no open duty";
    return {nullptr, {}};
  }
};

TEST_F(FinalityIntakeTest, ConflictingVotesFromTwoPeersBecomeEvidenceTheChainAccepts) {
  auto [staker, duty] = grow_to_duty(150);
  ASSERT_NE(staker, nullptr);
  const FinalityKey key = staker->finality_key;
  CountingAllowance allowance;

  // The duty's vote from peer 1: checked, pooled, relayed past peer 1.
  const Attestation first = single(*staker, duty, data_of(duty));
  auto r1 = intake->handle_finality_vote(first, key, 1, allowance.fn());
  ASSERT_TRUE(r1) << r1.error().message();
  EXPECT_TRUE(*r1);
  auto sent = relay.of_kind<Message::Attestation>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].leave_out, std::optional<PeerNumber>(1));
  EXPECT_EQ(sent[0].message.get<Message::Attestation>()->signer, key);
  EXPECT_EQ(intake->lookup_finality_key(key), std::vector<AttestationData>{first.data});
  // The same vote again is known before any chain or signature work.
  auto again = intake->handle_finality_vote(first, key, 6, allowance.fn());
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(allowance.asked, 0);

  // A vote of the same key for another block of the same target epoch
  // from peer 2 breaks the tip's rules, but its signer sits on the tip's
  // committees: it is checked (one allowance) and completes evidence.
  AttestationData other = first.data;
  other.target_block.bytes[0] ^= 1;
  const Attestation second = single(*staker, duty, other);
  auto r2 = intake->handle_finality_vote(second, key, 2, allowance.fn());
  ASSERT_TRUE(r2) << r2.error().message();
  EXPECT_FALSE(*r2);  // the vote itself is not kept: the evidence it completes is
  EXPECT_EQ(allowance.asked, 1);
  auto evidence = relay.of_kind<Message::Evidence>();
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_EQ(evidence[0].leave_out, std::nullopt);
  const Evidence record = evidence[0].message.get<Message::Evidence>()->evidence;
  EXPECT_EQ(evidence::slashable_keys(record), std::vector<FinalityKey>{key});

  // The chain's checks: admissible on the tip, and a block carrying it
  // connects and burns the key.
  auto choice = cs->admissible_evidence({record});
  ASSERT_TRUE(choice) << choice.error().debug();
  EXPECT_EQ(choice->admit.size(), 1u);
  chain_testing::StakeChain::Options o;
  o.evidence = {record};
  auto next = chain->next(o);
  ASSERT_TRUE(next) << next.error().debug();
  auto burned = cs->burned_keys_sorted_at(cs->tip());
  ASSERT_TRUE(burned);
  EXPECT_NE(std::find(burned->begin(), burned->end(), key), burned->end());

  // The burned stake owes no block vote, and its vote is not taken.
  auto duties = votes->vote_duties();
  ASSERT_TRUE(duties);
  for (const StakeEntry& s : duties->due) EXPECT_NE(s.finality_key, key);
  auto context = votes->vote_context(*cs);
  ASSERT_TRUE(context && context->voters);
  for (const StakeEntry& s : *context->voters) {
    if (s.finality_key != key) continue;
    auto refused = votes->handle_vote(signed_vote(s, cs->tip()), 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, VoteRefusal::Kind::BannedKey);
  }
}

TEST_F(FinalityIntakeTest, RefusedVotes) {
  auto [staker, duty] = grow_to_duty(150);
  ASSERT_NE(staker, nullptr);
  const Attestation good = single(*staker, duty, data_of(duty));
  const Staker* other = nullptr;
  for (const Staker& s : chain->stakers()) {
    if (s.finality_key != staker->finality_key) other = &s;
  }
  ASSERT_NE(other, nullptr);

  Attestation too_long = good;
  too_long.aggregation_bits.resize(8193);
  Attestation two_bits = good;
  two_bits.aggregation_bits[0] |= two_bits.aggregation_bits[0] == 1 ? 2 : 1;
  Attestation no_bit = good;
  std::fill(no_bit.aggregation_bits.begin(), no_bit.aggregation_bits.end(), 0);
  Attestation bad_sig = good;
  bad_sig.signature = other->finality.sign(
      ffg::vote_message(regtest(), genesis(), good.data).view());
  AttestationData far = good.data;
  far.target_epoch += 3;  // beyond the watch window even for a member
  const Attestation off_window = single(*staker, duty, far);

  struct Case {
    const char* name;
    Attestation vote;
    std::optional<FinalityKey> claimed;
    VKind kind;
    bool counts;
  };
  const Case cases[] = {
      {"bits of 8,193 bytes", too_long, staker->finality_key, VKind::Malformed, true},
      {"two bits", two_bits, staker->finality_key, VKind::Malformed, true},
      {"no bit", no_bit, staker->finality_key, VKind::Malformed, true},
      {"another signer's signature", bad_sig, std::nullopt, VKind::BadSignature, true},
      {"claims another key", good, other->finality_key, VKind::KeyMismatch, false},
      {"target three epochs ahead", off_window, staker->finality_key, VKind::RuleBroken, false},
  };
  CountingAllowance allowance;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = intake->handle_finality_vote(c.vote, c.claimed, 4, allowance.fn());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message();
    EXPECT_EQ(r.error().counts_against_peer(), c.counts);
  }
  EXPECT_TRUE(relay.sent.empty());
  EXPECT_EQ(allowance.asked, 0);

  // Once a block carries a vote, the tip counts it: answered false without
  // a signature check, even with a bad signature.
  auto own = intake->add_own_finality_vote(good);
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_TRUE(*own);
  bool tried = false;
  for (int i = 0; i < 20 && !tried; ++i) {
    auto [s, d] = grow_to_duty(cs->tip_height());
    ASSERT_NE(s, nullptr);
    Attestation carried = single(*s, d, data_of(d));
    grow(cs->tip_height() + 1);  // the block carries every open duty's vote
    auto check = cs->check_finality_vote(carried, false);
    if (!check || check->empty() || !check->front().participated) continue;
    tried = true;
    carried.signature = other->finality.sign(ByteView(carried.data.target_block.bytes.data(), 32));
    FinalityPools fresh_pools(regtest(), genesis());
    FinalityIntake fresh(runner, fresh_pools, relay, regtest(), genesis());
    relay.clear();
    auto counted = fresh.handle_finality_vote(carried, s->finality_key, 5, allowance.fn());
    ASSERT_TRUE(counted) << counted.error().message();
    EXPECT_FALSE(*counted);
    EXPECT_TRUE(relay.sent.empty());
  }
  EXPECT_TRUE(tried);
}

TEST_F(FinalityIntakeTest, PeerEvidence) {
  auto [staker, duty] = grow_to_duty(150);
  ASSERT_NE(staker, nullptr);
  const Staker* other = nullptr;
  for (const Staker& s : chain->stakers()) {
    if (s.finality_key != staker->finality_key) other = &s;
  }
  ASSERT_NE(other, nullptr);
  const Evidence valid = chain->double_vote(*staker, data_of(duty));

  Evidence same_votes = valid;
  same_votes.vote2 = same_votes.vote1;
  Evidence bad_sig = valid;
  bad_sig.vote2.signature = bad_sig.vote1.signature;
  Evidence no_shared = chain->double_vote(*other, data_of(duty));
  no_shared.vote2.keys = {staker->finality_key};
  if (!evidence::slashable_keys(no_shared).empty()) no_shared.vote2.keys = {};

  struct Case {
    const char* name;
    Evidence record;
    bool agree;
    std::optional<std::string> invalid;  // else answered false/true
    bool taken;
    int asked;
  };
  const Case cases[] = {
      {"double vote", valid, true, std::nullopt, true, 1},
      {"allowance spent", valid, false, std::nullopt, false, 1},
      {"both halves alike", same_votes, true, "malformed evidence", false, 1},
      {"a half's signature of the other's data", bad_sig, true, "evidence signature", false, 1},
      {"no key in both halves", no_shared, true, std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay.clear();
    FinalityPools fresh_pools(regtest(), genesis());
    FinalityIntake fresh(runner, fresh_pools, relay, regtest(), genesis());
    CountingAllowance allowance;
    allowance.agree = c.agree;
    auto r = fresh.handle_evidence(c.record, 9, allowance.fn());
    EXPECT_EQ(allowance.asked, c.asked);
    if (c.invalid) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, EvidenceRefusal::Kind::Invalid);
      EXPECT_EQ(r.error().message(), *c.invalid);
      EXPECT_TRUE(r.error().counts_against_peer());
      VoteServices services{*votes, fresh};
      EXPECT_EQ(on_evidence(services, Message(Message::Evidence{c.record}), 9, [] { return true; }),
                PeerFault::InvalidEvidence);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.taken);
    const auto sent = relay.of_kind<Message::Evidence>();
    EXPECT_EQ(sent.size(), c.taken ? 1u : 0u);
    if (c.taken) {
      EXPECT_EQ(sent[0].leave_out, std::optional<PeerNumber>(9));
      // Known now: answered false before any check.
      CountingAllowance second;
      auto again = fresh.handle_evidence(c.record, 10, second.fn());
      ASSERT_TRUE(again);
      EXPECT_FALSE(*again);
      EXPECT_EQ(second.asked, 0);
    }
  }
}

}  // namespace
}  // namespace solvenby
