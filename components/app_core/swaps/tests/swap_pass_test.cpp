#include "app_core/swaps/swap_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
  EXPECT_EQ(got.notices[0].title, "Swap done");
  EXPECT_EQ(got.log, std::vector<std::string>{"A swap finished"});
  EXPECT_TRUE(got.changed);
  EXPECT_EQ(book.records[0].outcome, Outcome::swapped);
  got = run_pass(book, hooks);
  EXPECT_TRUE(got.notices.empty());
  EXPECT_FALSE(got.changed);
}

}  // namespace
}  // namespace solvenby::swaps
