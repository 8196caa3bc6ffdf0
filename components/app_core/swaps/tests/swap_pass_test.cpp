#include "app_core/swaps/swap_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_core/swaps/swap_machine.h"
#include "app_core/testing/fixed_legs.h"
#include "btc/primitives/transaction.h"

namespace solvenby::swaps {
namespace {

using L = LockView;
using swaps_testing::FixedLegs;

SwapRecord rec(std::uint32_t counter, bool ended) {
  SwapRecord r;
  r.counter = counter;
  r.their_key = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  r.hash = std::string(64, 'a');
  if (ended) r.outcome = Outcome::refunded;
  return r;
}

std::vector<std::uint32_t> counters(const SwapBook& b) {
  std::vector<std::uint32_t> out;
  for (const auto& r : b.records) out.push_back(r.counter);
  return out;
}

TEST(SwapPass, KeepsTheLatestFiftyEndedRecordsAndEveryOpenOne) {
  struct Row {
    const char* name;
    std::size_t ended;
    std::size_t open_at;  // position of the one open record
    std::size_t removed;
  };
  const Row rows[] = {
      {"fifty ended", 50, 0, 0},
      {"fifty-one ended, open first", 51, 0, 1},
      {"fifty-one ended, open among them", 51, 20, 1},
      {"fifty-three ended, open last", 53, 53, 3},
  };
  for (const Row& row : rows) {
    SwapBook book;
    for (std::uint32_t i = 0; i < row.ended; ++i) book.records.push_back(rec(100 + i, true));
    book.records.insert(book.records.begin() + static_cast<std::ptrdiff_t>(row.open_at), rec(1, false));
    const PassResult got = run_pass(book, PassHooks{});
    EXPECT_EQ(got.removed, row.removed) << row.name;
    EXPECT_EQ(got.changed, row.removed > 0) << row.name;
    ASSERT_EQ(book.records.size(), std::min<std::size_t>(row.ended, 50) + 1) << row.name;
    const auto left = counters(book);
    EXPECT_NE(std::find(left.begin(), left.end(), 1u), left.end()) << row.name;
    // The oldest ended ones went.
    for (std::uint32_t i = 0; i < row.removed; ++i)
      EXPECT_EQ(std::find(left.begin(), left.end(), 100 + i), left.end()) << row.name;
    EXPECT_NE(std::find(left.begin(), left.end(), 100 + static_cast<std::uint32_t>(row.ended) - 1),
              left.end())
        << row.name;
  }
}

TEST(SwapPass, StepsOpenRecordsAndSortsTheOwnCoinLocks) {
  const std::string lock_a(64, '1'), lock_b(64, '2'), lock_c(64, '3');
  SwapBook book;
  // A maker giving Bitcoin: its own lock is always safe to have mined.
  SwapRecord maker = rec(1, false);
  maker.maker = true;
  maker.give = Asset::btc;
  maker.our_lock_txid = lock_a;
  // A taker giving Litecoin whose lock is no longer safe off regtest.
  SwapRecord taker = rec(2, false);
  taker.give = Asset::ltc;
  taker.coin = Asset::ltc;
  taker.our_lock_txid = lock_b;
  // Left alone: no legs for it.
  SwapRecord unreached = rec(3, false);
  unreached.give = Asset::btc;
  unreached.our_lock_txid = lock_c;
  // Ended: never stepped again.
  SwapRecord ended = rec(4, true);
  book.records = {maker, taker, unreached, ended};

  FixedLegs waiting{L{1'000, L::kUnspent, true, L::kSentNotSeen}, L{}, SwapHeights{}};
  int asked = 0;
  PassHooks hooks;
  hooks.context = [](const SwapRecord&) { return StepContext{Network::testnet, 1'700'000'000, {}}; };
  hooks.legs = [&](const SwapRecord& r) -> LegActions* {
    ++asked;
    return r.counter == 3 ? nullptr : &waiting;
  };
  const PassResult got = run_pass(book, hooks);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(got.locks.safe[0], (std::set<Hash256>{*btc::parse_display_hex(lock_a)}));
  EXPECT_EQ(got.locks.unsafe[1], (std::set<Hash256>{*btc::parse_display_hex(lock_b)}));
  EXPECT_TRUE(got.locks.safe[1].empty());
  EXPECT_TRUE(got.locks.unsafe[0].empty());
  EXPECT_EQ(book.records[2], unreached);
  EXPECT_EQ(book.records[3], ended);
}

TEST(SwapPass, AnEndGivesItsNoticeAndLogLineOnce) {
  SwapBook book;
  book.records = {rec(1, false)};
  // A taker giving SLVB whose lock the maker claimed and who has the secret.
  FixedLegs legs{L{1'000, L::kClaimed, true, L::kFinal}, L{2'000, L::kClaimed, true, L::kFinal},
                 SwapHeights{}, true};
  PassHooks hooks;
  hooks.context = [](const SwapRecord&) { return StepContext{}; };
  hooks.legs = [&](const SwapRecord&) { return &legs; };
  PassResult got = run_pass(book, hooks);
  ASSERT_EQ(got.notices.size(), 1u);
  EXPECT_EQ(got.notices[0].title.english(), "Swap done");
  EXPECT_EQ(got.log, std::vector<std::string>{"A swap finished"});
  EXPECT_TRUE(got.changed);
  EXPECT_EQ(book.records[0].outcome, Outcome::swapped);
  got = run_pass(book, hooks);
  EXPECT_TRUE(got.notices.empty());
  EXPECT_FALSE(got.changed);
}

// Legs that count the watches they were told to stop.
class ForgettingLegs : public FixedLegs {
 public:
  using FixedLegs::FixedLegs;
  int forgotten = 0;
  void forget_watches(const SwapRecord&) override { ++forgotten; }
};

PassHooks hooks_for(LegActions& legs) {
  PassHooks hooks;
  hooks.context = [](const SwapRecord&) { return StepContext{}; };
  hooks.legs = [&legs](const SwapRecord&) { return &legs; };
  return hooks;
}

// A taker giving SLVB: the maker claimed its lock, and its own claim of
// the maker's lock is in a block, final or not yet.
constexpr L kOwnClaimed{1'000, L::kClaimed, true, L::kFinal, true};
L their_lock_claimed(bool final) {
  return L{2'000, L::kClaimed, true, L::kFinal, final};
}
constexpr L kTheirUnspent{2'000, L::kUnspent, true, L::kFinal};

TEST(SwapPass, AnEndedSwapIsFollowedUntilItsSpendsAreFinal) {
  struct Row {
    const char* name;
    L own;
    L other;
    bool secret;
    Outcome outcome;
    bool followed;  // after the pass that ended it
  };
  const Row rows[] = {
      {"swapped, the claim not final", kOwnClaimed, their_lock_claimed(false), true,
       Outcome::swapped, true},
      {"swapped, the claim final", kOwnClaimed, their_lock_claimed(true), true, Outcome::swapped,
       false},
      {"refunded, not final", L{1'000, L::kRefunded, true, L::kFinal}, L{}, false,
       Outcome::refunded, true},
      {"lost, the other side's claim final", kOwnClaimed, L{}, false, Outcome::lost, false},
      // The maker's lock never came: nothing of this wallet's was locked.
      {"nothing locked", L{}, L{}, false, Outcome::nothing_locked, false},
  };
  for (const Row& row : rows) {
    SwapBook book;
    book.records = {rec(1, false)};
    ForgettingLegs legs{row.own, row.other, SwapHeights{}, row.secret};
    const PassResult got = run_pass(book, hooks_for(legs));
    const SwapRecord& r = book.records[0];
    EXPECT_EQ(r.outcome, row.outcome) << row.name;
    EXPECT_EQ(r.until_final, row.followed) << row.name;
    EXPECT_EQ(legs.forgotten, row.followed ? 0 : 1) << row.name;
    EXPECT_TRUE(got.changed) << row.name;
  }

  // Followed: looked at on every pass, changing nothing, until the spend
  // is final; then let go once and never looked at again.
  SwapBook book;
  book.records = {rec(1, false)};
  ForgettingLegs legs{kOwnClaimed, their_lock_claimed(false), SwapHeights{}, true};
  (void)run_pass(book, hooks_for(legs));
  const SwapRecord ended = book.records[0];
  PassResult got = run_pass(book, hooks_for(legs));
  EXPECT_FALSE(got.changed);
  EXPECT_TRUE(got.notices.empty());
  EXPECT_EQ(book.records[0], ended);
  EXPECT_EQ(legs.forgotten, 0);
  legs.see(kOwnClaimed, their_lock_claimed(true));
  got = run_pass(book, hooks_for(legs));
  EXPECT_TRUE(got.changed);
  EXPECT_FALSE(book.records[0].until_final);
  EXPECT_EQ(book.records[0].outcome, Outcome::swapped);
  EXPECT_EQ(legs.forgotten, 1);
  const int looks = legs.observed;
  got = run_pass(book, hooks_for(legs));
  EXPECT_FALSE(got.changed);
  EXPECT_EQ(legs.observed, looks);
  EXPECT_EQ(legs.forgotten, 1);
}

TEST(SwapPass, AClaimTakenBackByTheChainIsSentAgain) {
  SwapBook book;
  book.records = {rec(1, false)};
  ForgettingLegs legs{kOwnClaimed, their_lock_claimed(false), SwapHeights{}, true};
  PassResult got = run_pass(book, hooks_for(legs));
  ASSERT_EQ(book.records[0].outcome, Outcome::swapped);
  ASSERT_EQ(got.notices.size(), 1u);

  // A reorganisation took the block with the claim: the maker's lock is
  // unspent again. The swap is open again and claims at once.
  legs.see(kOwnClaimed, kTheirUnspent);
  got = run_pass(book, hooks_for(legs));
  const SwapRecord& r = book.records[0];
  EXPECT_TRUE(r.open());
  EXPECT_FALSE(r.until_final);
  ASSERT_TRUE(r.spend);
  EXPECT_TRUE(r.spend->claim);
  EXPECT_EQ(legs.actions, 1);
  EXPECT_TRUE(got.changed);
  EXPECT_EQ(legs.forgotten, 0);
  ASSERT_EQ(got.notices.size(), 2u);
  EXPECT_EQ(got.notices[0].title.english(), "A swap is going again");
  EXPECT_EQ(got.notices[0].kind, NoticeKind::security);
  EXPECT_EQ(got.notices[0].title.phrase(), notice_said("swapAgain"));
  // Its phrase is led by the swap's name too, the amounts with their coins.
  EXPECT_EQ(got.notices[0].body.phrase(),
            notice_said("swapNamed", {PhraseValue::of_phrase(notice_said(
                                          "swapName", {PhraseValue::of_amount("0", "SLVB"), PhraseValue::of_amount("0", "BTC")})),
                                      PhraseValue::of_phrase(notice_said("swapAgainBody"))}));
  EXPECT_EQ(got.notices[1].title.english(), "Swap: collecting your BTC");
  EXPECT_EQ(got.log, std::vector<std::string>{std::string(kSwapReopenedLog)});

  // While the claim waits nothing is sent again.
  got = run_pass(book, hooks_for(legs));
  EXPECT_EQ(legs.actions, 1);
  EXPECT_TRUE(got.notices.empty());

  // The claim is in a final block: done again, told again, let go.
  legs.see(kOwnClaimed, their_lock_claimed(true));
  got = run_pass(book, hooks_for(legs));
  EXPECT_EQ(book.records[0].outcome, Outcome::swapped);
  EXPECT_FALSE(book.records[0].until_final);
  ASSERT_EQ(got.notices.size(), 1u);
  EXPECT_EQ(got.notices[0].title.english(), "Swap done");
  EXPECT_EQ(legs.forgotten, 1);
}

// Back after a restart with a swap done (its claim not final yet) and one
// whose maker took their Litecoin back before this taker locked: while the
// Litecoin watches read up to the tip nothing is told or done; then only
// the open one ends, its notice naming it.
TEST(SwapPass, AfterARestartNothingIsToldUntilTheCoinWatchesCaughtUp) {
  const auto litecoin_taker = [](std::uint32_t counter, std::uint64_t give, std::uint64_t get) {
    SwapRecord r = rec(counter, false);
    r.coin = Asset::ltc;
    r.give_amount = give;
    r.get_amount = get;
    return r;
  };
  SwapRecord done = litecoin_taker(1, 125'000'000, 40'000'000);
  done.our_lock_txid = "ab";
  done.outcome = Outcome::swapped;
  done.until_final = true;
  done.told = {"locked", "claim", "done"};
  SwapRecord unlocked = litecoin_taker(2, 200'000'000, 50'000'000);
  SwapBook book;
  book.records = {done, unlocked};

  const L behind_unseen{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, true};
  ForgettingLegs done_legs{kOwnClaimed, behind_unseen, SwapHeights{}, true};
  ForgettingLegs unlocked_legs{L{}, behind_unseen, SwapHeights{}, false};
  PassHooks hooks;
  hooks.context = [](const SwapRecord&) { return StepContext{}; };
  hooks.legs = [&](const SwapRecord& r) -> LegActions* {
    return r.counter == 1 ? &done_legs : &unlocked_legs;
  };
  for (int pass = 0; pass < 3; ++pass) {
    const PassResult got = run_pass(book, hooks);
    EXPECT_TRUE(got.notices.empty()) << pass;
    EXPECT_TRUE(got.log.empty()) << pass;
    EXPECT_FALSE(got.changed) << pass;
  }
  EXPECT_EQ(book.records[0], done);
  EXPECT_EQ(book.records[1], unlocked);
  EXPECT_EQ(done_legs.actions + unlocked_legs.actions, 0);

  // Caught up: the claim is final, and the maker's lock was refunded.
  done_legs.see(kOwnClaimed, their_lock_claimed(true));
  unlocked_legs.see(L{}, L{2'000, L::kRefunded, true, L::kFinal, true});
  const PassResult got = run_pass(book, hooks);
  EXPECT_EQ(book.records[0].outcome, Outcome::swapped);
  EXPECT_FALSE(book.records[0].until_final);
  EXPECT_EQ(book.records[1].outcome, Outcome::nothing_locked);
  ASSERT_EQ(got.notices.size(), 1u);
  EXPECT_EQ(got.notices[0].title.english(), "Swap ended");
  EXPECT_EQ(got.notices[0].body.english(),
            "Swap of 2 SLVB for 0.5 LTC \u2014 Their LTC was locked, but your SLVB wasn't locked in time. Nothing "
            "of yours was locked.");
}

TEST(SwapPass, AFollowedRecordStaysPastTheFiftyKept) {
  SwapBook book;
  for (std::uint32_t i = 0; i < 52; ++i) book.records.push_back(rec(100 + i, true));
  book.records[0].until_final = true;
  EXPECT_EQ(prune_finished(book), 2u);
  ASSERT_EQ(book.records.size(), 50u);
  // The followed one stayed; the two oldest after it went.
  EXPECT_EQ(book.records[0].counter, 100u);
  EXPECT_EQ(book.records[1].counter, 103u);
}

}  // namespace
}  // namespace solvenby::swaps
