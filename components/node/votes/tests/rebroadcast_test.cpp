// The maintenance round's re-send with a pool holding more finality votes
// than one round may send: each round stays within its byte cap, and the
// random start moves so that every held vote goes out over the rounds.
#include "node/votes/rebroadcast.h"

#include <gtest/gtest.h>

#include "node/testing/vote_chain.h"
#include "node/votes/finality_intake.h"

namespace solvenby {
namespace {

using votes_test::regtest;

// Hands out the given numbers, one per draw, big-endian.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<std::uint64_t> values) : values_(std::move(values)) {}
  bool fill(std::span<std::uint8_t> out) const override {
    if (next_ >= values_.size()) return false;
    std::uint64_t v = values_[next_++];
    for (std::size_t i = out.size(); i-- > 0;) {
      out[i] = static_cast<std::uint8_t>(v);
      v >>= 8;
    }
    return true;
  }

 private:
  std::vector<std::uint64_t> values_;
  mutable std::size_t next_ = 0;
};

class RebroadcastTest : public votes_test::VoteChain {};

TEST_F(RebroadcastTest, FullPoolStaysWithinTheCapAndEveryVoteGoesOutOverTheRounds) {
  // 1,000 votes of members of a 65,536-member committee: each frame carries
  // 8,192 bytes of bits, so a round of 4 MiB holds about half of them.
  constexpr std::uint64_t kVotes = 1000;
  constexpr std::uint64_t kBits = 65'536;
  AttestationData data;
  data.slot = 3;
  data.target_epoch = 1;
  pools->with_attestations([&](AttestationPool& pool) {
    for (std::uint64_t i = 0; i < kVotes; ++i) {
      Attestation a;
      a.data = data;
      a.aggregation_bits.assign(kBits / 8, 0);
      a.aggregation_bits[i / 8] = static_cast<std::uint8_t>(1u << (i % 8));
      FinalityKey key{};
      key[0] = static_cast<std::uint8_t>(i >> 8);
      key[1] = static_cast<std::uint8_t>(i);
      ASSERT_TRUE(pool.add_vote(a, key, i, kBits));
    }
  });

  std::set<std::uint64_t> sent_members;
  // Starts: 0, a third and two thirds of the way round (with no evidence
  // held, a round draws once).
  ScriptedRandom random({0, 333, 666});
  std::uint64_t per_round = 0;
  for (int round = 0; round < 3; ++round) {
    relay.clear();
    const RebroadcastRound r = rebroadcast_votes(*votes, *pools, runner, relay, random);
    EXPECT_LE(r.attestation_bytes, RebroadcastRound::kAttestationBytes);
    EXPECT_GT(r.attestations, 0u);
    EXPECT_LT(r.attestations, kVotes);
    if (round == 0) per_round = r.attestations;
    EXPECT_EQ(r.attestations, per_round);
    EXPECT_EQ(r.votes, 0u);
    EXPECT_EQ(r.evidence, 0u);
    std::uint64_t bytes = 0;
    const auto sent = relay.of_kind<Message::Attestation>();
    ASSERT_EQ(sent.size(), r.attestations);
    for (const auto& s : sent) {
      EXPECT_EQ(s.leave_out, std::nullopt);
      bytes += frame::kHeaderSize + s.message.payload_len();
      auto member = attest::single_signer(s.message.get<Message::Attestation>()->attestation.aggregation_bits);
      ASSERT_TRUE(member);
      sent_members.insert(*member);
    }
    EXPECT_EQ(bytes, r.attestation_bytes);
    // One more frame would have passed the cap.
    EXPECT_GT(bytes + frame::kHeaderSize + sent.front().message.payload_len(),
              RebroadcastRound::kAttestationBytes);
  }
  EXPECT_EQ(sent_members.size(), kVotes);
}

TEST_F(RebroadcastTest, EmptyPoolsSendNothing) {
  const RebroadcastRound r = rebroadcast_votes(*votes, *pools, runner, relay, os_random_source());
  EXPECT_EQ(r.votes + r.attestations + r.evidence, 0u);
  EXPECT_TRUE(relay.sent.empty());
}

}  // namespace
}  // namespace solvenby
