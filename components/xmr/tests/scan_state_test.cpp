// The scan state's own rules: handing out subaddresses (fresh ones within
// the margin, then reuse of the oldest unused), giving kept marks back,
// balances with their lock rules, the last scanned height and the lookahead.
#include "xmr/scan/scan_state.h"

#include <gtest/gtest.h>

namespace solvenby::xmr {
namespace {

Owned output(std::uint32_t minor, std::uint64_t height, std::uint64_t amount = 1, std::uint8_t key = 0) {
  Owned o;
  o.minor = minor;
  o.height = height;
  o.amount = amount;
  o.key[0] = key;
  o.key[1] = static_cast<std::uint8_t>(minor);
  return o;
}

TEST(ScanStateSubaddresses, FreshOnesUpTo150ThenTheOldestUnusedAgain) {
  ScanState s = ScanState::fresh(0);
  for (std::uint32_t i = 1; i <= 150; ++i) ASSERT_EQ(s.issue_subaddress(1000 + i), i);
  // Index 3 received something and is passed over; 1 and 2 were handed out
  // at the same time as each other below, so the smaller goes first.
  s.issued[0].time = s.issued[1].time = 5;
  s.outputs.push_back(output(3, 10));
  // The output at minor 3 raises the margin to 153.
  EXPECT_EQ(s.issue_subaddress(2000), 151u);
  EXPECT_EQ(s.issue_subaddress(2001), 152u);
  EXPECT_EQ(s.issue_subaddress(2002), 153u);
  EXPECT_EQ(s.issue_subaddress(3000), 1u);
  EXPECT_EQ(s.issued[0].time, 3000u);
  EXPECT_EQ(s.issue_subaddress(3001), 2u);
  EXPECT_EQ(s.issue_subaddress(3002), 4u);  // 3 has received: skipped
}

TEST(ScanStateSubaddresses, AnOutputAtSevenMovesTheMarginTo157AndAllUsedGivesOne) {
  ScanState s = ScanState::fresh(0);
  s.outputs.push_back(output(7, 1));
  std::uint32_t last = 0;
  for (int i = 0; i < 150; ++i) last = s.issue_subaddress(i);  // 8..157
  EXPECT_EQ(last, 157u);
  EXPECT_EQ(s.issue_subaddress(500), 8u);  // the oldest unused
  // At the cap with every hand-out used: 1, and nothing recorded.
  ScanState used = ScanState::fresh(0);
  used.outputs = {output(kMaxSubaddress, 1)};
  used.issued = {{kMaxSubaddress, 1}};
  EXPECT_EQ(used.issue_subaddress(9), 1u);
  EXPECT_EQ(used.issued, (std::vector<IssuedSubaddress>{{kMaxSubaddress, 1}}));
}

TEST(ScanStateMarks, KeptMarksReturnWithoutDuplicatesAndTheRestStay) {
  ScanState s = ScanState::fresh(0);
  Owned back = output(0, 5, 1, 1);
  back.given_up = {Hash32{1}};
  s.outputs = {back};
  s.kept_marks = {{back.key, {Hash32{1}, Hash32{2}}}, {output(0, 5, 1, 2).key, {Hash32{3}}}};
  s.restore_kept_marks();
  EXPECT_EQ(s.outputs[0].given_up, (std::vector<Hash32>{Hash32{1}, Hash32{2}}));
  ASSERT_EQ(s.kept_marks.size(), 1u);
  EXPECT_EQ(s.kept_marks[0].marks, std::vector<Hash32>{Hash32{3}});
}

TEST(ScanStateBalances, LockRules) {
  struct Case {
    const char* name;
    Owned o;
    std::uint64_t next;
    bool spendable;
  };
  auto with = [](Owned o, auto f) {
    f(o);
    return o;
  };
  const Owned plain = output(0, 100, 5);
  const std::vector<Case> cases = {
      {"received at 100, next 109", plain, 109, false},
      {"received at 100, next 110", plain, 110, true},
      {"miner at 100, next 159", with(plain, [](Owned& o) { o.miner = true; }), 159, false},
      {"miner at 100, next 160", with(plain, [](Owned& o) { o.miner = true; }), 160, true},
      {"block lock 200, next 199", with(plain, [](Owned& o) { o.lock = {UnlockTime::Kind::Block, 200}; }), 199, false},
      {"block lock 200, next 200", with(plain, [](Owned& o) { o.lock = {UnlockTime::Kind::Block, 200}; }), 200, true},
      {"time lock within the slack", with(plain, [](Owned& o) { o.lock = {UnlockTime::Kind::Time, 10'120}; }), 300, true},
      {"time lock past the slack", with(plain, [](Owned& o) { o.lock = {UnlockTime::Kind::Time, 10'121}; }), 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanState s = ScanState::fresh(50);
    s.next = c.next;
    s.tip_time = 10'000;
    s.outputs = {c.o};
    EXPECT_EQ(s.balances(), c.spendable ? (Balances{5, 0}) : (Balances{0, 5}));
  }
  ScanState s = ScanState::fresh(0);
  s.next = 1000;
  Owned spent = output(0, 1, 7, 1), pending = output(0, 1, 9, 2), big = output(0, 1, ~0ull, 3);
  spent.spent = SpentBy{};
  pending.pending = PendingMark{};
  s.outputs = {spent, pending, big, output(0, 1, 1, 4)};
  EXPECT_EQ(s.balances(), (Balances{~0ull, 0}));  // saturates; spent and pending left out
  s.next = s.start;
  EXPECT_EQ(s.balances(), (Balances{0, 0}));
}

TEST(ScanStateHeights, LastScannedAndLookahead) {
  ScanState s = ScanState::fresh(10);
  EXPECT_EQ(s.last_scanned_height(), std::nullopt);
  s.next = 11;
  EXPECT_EQ(s.last_scanned_height(), std::optional<std::uint64_t>(10));
  EXPECT_EQ(subaddress_lookahead({}, {}), 200u);
  EXPECT_EQ(subaddress_lookahead({output(7, 1)}, {}), 207u);
  EXPECT_EQ(subaddress_lookahead({output(7, 1)}, {{500, 0}}), 500u);
  EXPECT_EQ(subaddress_lookahead({output(~0u, 1)}, {}), kMaxSubaddress);
  Owned other_account = output(900, 1);
  other_account.major = 1;
  EXPECT_EQ(subaddress_lookahead({other_account}, {}), 200u);
}

}  // namespace
}  // namespace solvenby::xmr
