/*
 * Checks that period states and block tails survive a round trip, that damaged bytes are refused
 * with the exact error text, and that the voting total adds the right stakes. The malformed cases
 * patch single bytes or counts of one valid encoding, so they depend on the field order that
 * PeriodState::encode writes.
 */
#include "light/stakes/period_state.h"

#include <gtest/gtest.h>

#include <functional>

namespace solvenby {
namespace {

// The tag fills the txid and is also the index, so equal tags name the same outpoint whatever the
// amount.
StakeEntry stake(std::uint8_t tag, std::uint64_t amount) {
  StakeEntry e;
  e.outpoint.txid.bytes.fill(tag);
  e.outpoint.index = tag;
  e.amount = amount;
  return e;
}

Decoded<PeriodState> decode_all(ByteView b) {
  return codec::decode_whole(b, [](codec::Reader& r) { return PeriodState::decode(r); });
}

TEST(PeriodState, EmptyStateRoundTripsWithItsFinalityState) {
  const PeriodState s = PeriodState::empty();
  ASSERT_TRUE(s.finality.has_value());
  EXPECT_EQ(s.root, stake_root::empty());
  const Bytes b = s.to_bytes();
  auto back = decode_all(b);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, s);
}

TEST(PeriodState, FilledStateRoundTrips) {
  PeriodState s = PeriodState::empty();
  s.unspent = {stake(1, 10), stake(2, 20)};
  s.drawn = {stake(1, 10)};
  s.sits_out = {stake(2, 20).outpoint};
  s.minted_step = 77;
  // Takes the flag 0 path; the empty state above covers flag 1 with its snapshot.
  s.finality.reset();
  auto back = decode_all(s.to_bytes());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, s);
}

// Offsets of the three list counts in the stored form of an empty state.
constexpr std::size_t kUnspentCount = StakeRootRecord::kEncodedSize;
// An empty list is stored as its 4-byte count alone, so each count lies 4 bytes after the one
// before. These offsets fail once a list holds entries.
constexpr std::size_t kDrawnCount = kUnspentCount + 4;
constexpr std::size_t kSitsOutCount = kDrawnCount + 4;

TEST(PeriodState, MalformedRecordsAreRefusedWithTheCodecsWords) {
  PeriodState none = PeriodState::empty();
  // With no snapshot the flag is the last byte, which lets the cases below reach it through back()
  // and cut it off with pop_back().
  none.finality.reset();
  const Bytes base = none.to_bytes();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    std::string text;
  };
  // The returned closure copies the offset and value, as it runs after this call has ended. A
  // count of 2,000,000 is under the limit, so that case gets past the maximum and fails for want
  // of bytes.
  auto count_at = [](std::size_t at, std::uint32_t v) {
    return [at, v](Bytes& b) { codec::store_u32(b.data() + at, v); };
  };
  const Case cases[] = {
      {"flag 2", [](Bytes& b) { b.back() = 2; }, "invalid value: finality state flag"},
      {"active byte 2", [](Bytes& b) { b[32 + 8 + 4] = 2; }, "invalid value: active must be 0 or 1"},
      {"unspent count over the limit", count_at(kUnspentCount, 2'200'001), "length 2200001 exceeds maximum 2200000"},
      {"drawn count over the limit", count_at(kDrawnCount, 2'200'001), "length 2200001 exceeds maximum 2200000"},
      {"sits-out count over the limit", count_at(kSitsOutCount, 2'200'001), "length 2200001 exceeds maximum 2200000"},
      {"a count the row cannot back", count_at(kUnspentCount, 2'000'000), "unexpected end of input"},
      {"a byte after the flag", [](Bytes& b) { b.push_back(0); }, "trailing bytes after value"},
      {"cut short", [](Bytes& b) { b.pop_back(); }, "unexpected end of input"},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so changes don't add up.
    Bytes b = base;
    c.change(b);
    auto r = decode_all(b);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.text) << c.name;
  }
}

TEST(PeriodState, VotingTotalCountsDrawnAndSittingOutStakes) {
  PeriodState s;
  s.drawn = {stake(1, 5), stake(2, 7)};
  s.unspent = {stake(3, 11), stake(4, 13)};
  // Nothing sits out yet, so only the drawn 5 + 7 count; naming stake 4 then adds its 13.
  EXPECT_EQ(s.voting_total(), std::uint64_t{12});
  s.sits_out = {stake(4, 13).outpoint};
  EXPECT_EQ(s.voting_total(), std::uint64_t{25});
  // Same txid, another index: a different stake.
  OutPoint other = stake(3, 0).outpoint;
  other.index = 9;
  s.sits_out.push_back(other);
  EXPECT_EQ(s.voting_total(), std::uint64_t{25});
  // The drawn sum becomes UINT64_MAX - 8, which still fits; the overflow comes from the 13 of the
  // sitting-out stake.
  s.drawn.push_back(stake(5, UINT64_MAX - 20));
  EXPECT_EQ(s.voting_total(), std::nullopt);
}

TEST(BlockTail, AtMostFiveVotesAndNothingAfterTheSummary) {
  BlockTail t;
  t.votes.resize(5);
  t.summary.leaf_count = 4;
  const Bytes five = t.to_bytes();
  auto back = BlockTail::from_bytes(five);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, t);

  Bytes longer = five;
  longer.push_back(0);
  EXPECT_EQ(BlockTail::from_bytes(longer).error().message(), "trailing bytes after value");

  BlockTail six = t;
  six.votes.resize(6);
  // Encoding six votes succeeds, so the refusal comes from the decoder.
  EXPECT_EQ(BlockTail::from_bytes(six.to_bytes()).error().message(), "length 6 exceeds maximum 5");
}

}  // namespace
}  // namespace solvenby
