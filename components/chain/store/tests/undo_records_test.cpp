/*
 * Checks that undo records and transaction pages come back equal after encoding and decoding, and
 * that malformed bytes are refused with one exact error. A hand-filled block record serves both
 * the round trip and the tests that damage single bytes of its encoding. The delegation tests
 * instead build short byte strings by hand, each long enough to reach the field under test.
 */
#include <gtest/gtest.h>

#include "chain/store/block_undo.h"
#include "chain/store/chain_records.h"
#include "chain/store/serve_records.h"

namespace solvenby {
namespace {

BlockUndo sample() {
  BlockUndo u;
  u.spent.push_back(
      {OutPoint{Hash256{}, 3}, Coin{TxOutput{5, Hash256{}, OutputKind::Payment{}}, 9, true}});
  // These amounts differ, so a decoder reading them in another order than they were written fails
  // the equality check.
  u.issued = 7;
  u.reserve_in = 2;
  u.reserve_out = 1;
  RewardLimits r;
  r.active = true;
  r.votes = 3;
  r.expected = 5;
  r.per_voter = 11;
  r.payouts.push_back(PayoutEntry{});
  u.reward = r;
  u.cancelled_parent = true;
  DelegationUndo::TombChange t;
  t.key[0] = 2;
  t.new_value = 4;
  u.tx_delegation.tombs.push_back(t);
  u.tx_delegation.meta = DelegationUndo::MetaChange{{1, 2}, {3, 4}};
  // Reuses the coin pushed into the spent list above, so that push has to come first.
  u.burned.push_back(FlaggedCoin{OutPoint{Hash256{}, 1}, u.spent[0].second, true});
  return u;
}

TEST(BlockUndoCodec, RoundTripsAndAnEmptyRecordHasNoReward) {
  const BlockUndo u = sample();
  auto back = BlockUndo::decode_exact(u.encode());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, u);
  auto empty = BlockUndo::decode_exact(BlockUndo{}.encode());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->reward);
  EXPECT_EQ(DelegationUndo{}.encode(), Bytes(13, 0));
}

TEST(BlockUndoCodec, RefusesBadVoteSharesAndLeftOverBytes) {
  const Bytes good = sample().encode();
  // The vote-share flag follows the spent list, six amounts and one payout.
  const std::size_t coin = codec::encode_to_bytes(sample().spent[0].second).size();
  // Four bytes of list count, then a 36-byte outpoint (32 of hash, 4 of index) and the coin; 48 is
  // six 8-byte amounts, and the next 4 count the payouts.
  const std::size_t flag = 4 + 36 + coin + 48 + 4 + PayoutEntry::kEncodedSize;
  // Stops the test if the layout shifts, since the cases below would then damage some other field.
  ASSERT_EQ(good[flag], 1);
  struct Case {
    std::size_t at;
    std::uint8_t value;
    const char* what;
  };
  for (const Case& c : std::vector<Case>{{flag, 2, "vote share flag"},
                                         {flag + 1, 6, "vote share out of range"},
                                         {flag + 2, 0, "vote share out of range"},
                                         {flag + 2, 6, "vote share out of range"}}) {
    Bytes bad = good;
    bad[c.at] = c.value;
    auto r = BlockUndo::decode_exact(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeError::invalid(c.what));
  }
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_EQ(BlockUndo::decode_exact(longer).error(), DecodeError::trailing_bytes());
}

TEST(DelegationUndoCodec, RefusesBadFlagsAndHugeCounts) {
  // The count is little-endian, so 1 goes in the first byte; a 33-byte key follows.
  Bytes node(4, 0);
  node[0] = 1;  // one node change
  node.insert(node.end(), 33, 7);
  node.push_back(2);  // bad option flag
  codec::Reader r1(node);
  EXPECT_EQ(DelegationUndo::decode(r1).error(), DecodeError::invalid("option flag"));

  // Twelve zero bytes read as empty lists and bring the reader to the meta flag.
  Bytes meta(12, 0);
  meta.push_back(2);
  codec::Reader r2(meta);
  EXPECT_EQ(DelegationUndo::decode(r2).error(), DecodeError::invalid("meta flag"));

  Bytes huge = {0x81, 0x96, 0x98, 0x00};  // 10,000,001
  codec::Reader r3(huge);
  EXPECT_EQ(DelegationUndo::decode(r3).error(), DecodeError::too_long(10'000'001, 10'000'000));
  // A count equal to the limit passes the length check, so the error comes from the first missing
  // element.
  Bytes many = {0x80, 0x96, 0x98, 0x00};  // 10,000,000 with nothing behind
  codec::Reader r4(many);
  EXPECT_EQ(DelegationUndo::decode(r4).error(), DecodeError::unexpected_end());
}

TEST(TxPages, PaginateAtTheBudgetAndAlwaysOnePage) {
  auto none = serve::paginate_tx_entries({}, Hash256{});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].last);
  TxEntry big;
  big.tx.outputs.push_back(TxOutput{1, Hash256{}, OutputKind::Payment{}});
  const std::size_t one = big.encode().size();
  std::vector<TxEntry> entries(3, big);
  auto pages = serve::paginate_tx_entries(entries, Hash256{});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].entries.size(), 3u);
  EXPECT_LT(one, TxPageRecord::kPageBudget);
  auto back = TxPageRecord::decode_exact(pages[0].encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, pages[0]);
  // The page number's low byte ends the key.
  EXPECT_EQ(serve_key::page('d', Hash256{}, 1).back(), 1);
}

}  // namespace
}  // namespace solvenby
