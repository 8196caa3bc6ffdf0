// The safety state's rules on a value in memory, and its JSON form.
#include <algorithm>

#include <gtest/gtest.h>

#include "wallet_core/safety/safety_records.h"

namespace solvenby::safety {
namespace {

using Kind = SafetyError::Kind;
// One coin in its smallest unit, at eight decimals.
constexpr std::uint64_t kCoin = 100'000'000;
// The chain's clock in seconds. It lies 80,000 seconds into day 19,675, so tests that add up to
// 6,399 seconds stay within the same day of price highs.
constexpr std::uint64_t kChain = 1'700'000'000;

Hash32 key(std::uint8_t b) {
  Hash32 h;
  h.fill(b);
  return h;
}

// The initial state has no chain time, and the daily limit check refuses such a state as
// NotSynced. Tests of the other rules therefore start from here.
SafetyState synced() {
  SafetyState s = SafetyState::initial();
  s.chain_time = kChain;
  return s;
}

// Reads the error without a check, so it is meant for results that were refused.
Kind kind_of(const auto& r) {
  return r.error().kind;
}

// Equality can only notice a lost field whose value differs from the initial one. A field added to
// the state needs such a value here, or leaving it out of the JSON would pass unseen.
TEST(SafetyRecordsJson, EveryFieldWrittenReadsBackEqual) {
  SafetyState s = synced();
  s.pending = PendingChange{{std::nullopt, 5}, 9};
  s.spends = {{1, 2, 3, key(4), true}};
  s.paid = {{key(5), 6}};
  // A quote, a backslash and a control character in the recipient put the escaping to the test.
  s.scheduled = {{7, "addr \"quoted\" \\ \x01", 8, 9, 10}};
  s.paused_until = UINT64_MAX;
  s.pause_from_sync = true;
  s.family = family::FamilyRecord{2, 3, 11, {{"Ann", true}}, {"a.html"}};
  s.chat_generation = 12;
  s.ended_plans = {1, 2};
  s.claims = {"claim"};
  s.generation = 13;
  s.finality_mark = FinalityMark{14, 15};
  s.usd.pending = UsdPendingChange{{1, std::nullopt}, 16};
  s.usd.spends = {{17, 18, 19, key(6), false}};
  s.usd.paid = {{key(7), 20}};
  s.usd.scheduled = {{21, "BTC", "bc1", 22, 23, 24, 25}};
  s.usd.latest = {{"BTC", 26, 27, 28, {{29, 30}}, true, 31}};
  s.usd.feed_off = true;
  s.usd.feed_off_at = 32;
  s.usd.signed_txs = {{"LTC", key(8)}};
  EthPending p;
  p.nonce = 33;
  // About a thousand times 2^64, so a reader or writer that narrows to 64 bits would lose it.
  p.eth_out = static_cast<U128>(UINT64_MAX) * 1000;
  p.raw = {1, 2, 3};
  p.replaced = {key(9)};
  s.usd.eth_pending = {p};
  EthSent e;
  e.amount = static_cast<U128>(UINT64_MAX) + 1;  // above 2^64 wei
  e.versions = {{key(10), true, 34}};
  e.mined = EthMined{key(10), 35, 36, true};
  s.usd.eth_sent = {e};
  s.swap_next = 37;
  s.swap_locked = {3};
  s.swap_handed_out = {38};
  s.swap_unlocked = {4};
  s.pinned_on = "pin";
  s.folder = std::string(32, 'a');
  s.xmr_own_node = "node";
  s.xmr_own_node_pending = PendingXmrNode{"other", 39};
  s.hold_marks = {{40, ScheduledSend{41, "addr", 42, 43, 44}, key(11)}, {45, std::nullopt, std::nullopt}};

  const std::string text = s.to_json();
  // The quote in the recipient is written as \", so the search for "addr \" lands on that
  // recipient, and its space is four characters in.
  EXPECT_EQ(text.find(' '), text.find("addr \\") + 4);  // no white space but the address's own
  // This is 2^64, the amount of the sent Ethereum payment, written out in full. The unending pause
  // is one less, so it cannot be what is found.
  EXPECT_NE(text.find("18446744073709551616"), std::string::npos);
  auto back = SafetyState::read_text(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);
  // Writing what was read gives the same text again, so the order of the keys does not depend on
  // how the state came about.
  EXPECT_EQ(back->to_json(), text);
}

TEST(SafetyRecordsJson, InitialStateIsStableAndReadsBack) {
  const SafetyState s = SafetyState::initial();
  EXPECT_EQ(s.to_json(), s.to_json());
  auto back = SafetyState::read_text(s.to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  // The defaults are 1,000 coins a day and 100 coins for a large send; in dollars, counted in
  // millionths, $1,000 and $200.
  EXPECT_EQ(s.settings, (SafetySettings{100'000'000'000, 10'000'000'000}));
  EXPECT_EQ(s.usd.settings, (UsdSettings{1'000'000'000, 200'000'000}));
  EXPECT_TRUE(s.to_json().starts_with(
      R"({"settings":{"daily_limit":100000000000,"large_send":10000000000},"pending":null,)"));
}

TEST(SafetyClocks, WallClockAheadCountsAtMostTwoHours) {
  SafetyState s = synced();
  // Ten hours ahead of the chain. Only two of them count, so a clock set forward cannot push
  // spends out of the day's window early.
  const std::uint64_t ahead = kChain + 36'000;
  EXPECT_EQ(s.record_time(ahead), kChain + 7'200);
  EXPECT_EQ(s.window_start(ahead), kChain + 7'200 - 86'400);
  EXPECT_EQ(s.record_time(kChain - 50), kChain);  // behind: raised to the chain
  // A wall clock that is behind is taken as it is for the window, which then starts earlier and
  // counts more, while record_time goes up to the chain.
  EXPECT_EQ(s.window_start(kChain - 50), kChain - 50 - 86'400);
  EXPECT_FALSE(s.due(kChain + 10, kChain + 20));  // the chain has not reached it
  EXPECT_FALSE(s.due(kChain - 10, kChain - 20));  // the wall clock has not
  EXPECT_TRUE(s.due(kChain, kChain));
  // The day of waiting runs from the later clock, here the chain's.
  EXPECT_EQ(s.wait_end(kChain - 50), kChain + 86'400);
  auto id = s.check_own_chain_send(kCoin, key(1), true, ahead, 0);
  ASSERT_TRUE(id);
  EXPECT_EQ(s.spends.back().time, kChain + 7'200);
}

TEST(SafetyLimitsRule, RefusalsComeInOrder) {
  SafetyState s = SafetyState::initial();
  // With both limits unset, no amount can be the cause of a refusal below.
  s.settings = {std::nullopt, std::nullopt};
  EXPECT_EQ(kind_of(s.check_daily_limit(1, key(1), true, kChain, 0)), Kind::NotSynced);
  s.paused_until = UINT64_MAX;
  // The state still has no chain time, yet the answer is Paused: the pause is reported ahead of
  // NotSynced. The error's amount carries the end of the pause.
  auto r = s.check_own_chain_send(1, key(1), true, kChain, 0);
  EXPECT_EQ(kind_of(r), Kind::Paused);
  EXPECT_EQ(r.error().amount, UINT64_MAX);
  EXPECT_TRUE(s.spends.empty());
}

TEST(SafetyLimitsRule, DailyLimitCountsTheLargerOfSpendsAndHistory) {
  struct Case {
    std::uint64_t amount;
    bool passes;
  };
  // The history's 700 coins outweigh the 600 recorded, which leaves 300 of the 1,000. Adding the
  // two figures would refuse both cases; looking at the spends alone would let both pass.
  for (const Case c : {Case{300 * kCoin, true}, Case{301 * kCoin, false}}) {
    SafetyState s = synced();
    s.settings = {1'000 * kCoin, std::nullopt};
    s.spends = {{1, kChain - 10, 600 * kCoin, key(2), true}};
    auto r = s.check_own_chain_send(c.amount, key(1), true, kChain, 700 * kCoin);
    EXPECT_EQ(r.has_value(), c.passes) << c.amount;
    if (!c.passes) {
      EXPECT_EQ(r.error(), SafetyError::over_limit(300 * kCoin));
      EXPECT_EQ(s.spends.size(), 1u);
    } else {
      // The spend put in by hand did not move next_id, so the first id handed out is still 1.
      EXPECT_EQ(*r, 1u);
      EXPECT_EQ(s.next_id, 2u);
    }
  }
}

TEST(SafetyLimitsRule, WindowEdgeAndPruneCut) {
  SafetyState s = synced();
  const std::uint64_t now = kChain;
  s.settings = {10 * kCoin, std::nullopt};
  const std::uint64_t start = s.window_start(now);
  s.spends = {{1, start, 10 * kCoin, key(2), true}};
  EXPECT_TRUE(s.check_daily_limit(10 * kCoin, key(1), true, now, 0));  // at the start: outside
  // One second inside the window the spend counts in full: 10 of 10 coins are used, and even one
  // unit more is refused.
  s.spends[0].time = start + 1;
  EXPECT_EQ(kind_of(s.check_daily_limit(1, key(1), true, now, 0)), Kind::OverLimit);

  // Spends are kept for two days, twice the window. One exactly at the cut stays and one a second
  // older goes, in both lists.
  const std::uint64_t cut = now - 172'800;
  s.spends = {{1, cut, 1, key(2), true}, {2, cut - 1, 1, key(2), true}};
  s.usd.spends = {{3, cut - 1, 1, key(2), true}, {4, cut, 1, key(2), true}};
  s.catch_up(now);
  ASSERT_EQ(s.spends.size(), 1u);
  EXPECT_EQ(s.spends[0].id, 1u);
  ASSERT_EQ(s.usd.spends.size(), 1u);
  EXPECT_EQ(s.usd.spends[0].id, 4u);
}

TEST(SafetyLimitsRule, LargeSendsToNewRecipientsWait) {
  SafetyState s = synced();
  s.settings = {std::nullopt, 100 * kCoin};
  // Reaching the threshold is enough to wait; it need not be passed.
  EXPECT_EQ(kind_of(s.check_own_chain_send(100 * kCoin, key(1), false, kChain, 0)),
            Kind::NewAddressLargeSend);
  EXPECT_TRUE(s.check_own_chain_send(100 * kCoin - 1, key(1), true, kChain, 0));
  // Emptied so that the new-address total below starts at zero.
  s.spends.clear();
  ASSERT_TRUE(s.check_own_chain_send(60 * kCoin, key(1), false, kChain, 0));
  // The wait names today's new-address total, this payment included.
  EXPECT_EQ(s.check_own_chain_send(50 * kCoin, key(2), false, kChain, 0).error(),
            SafetyError::new_address_large_send(110 * kCoin, 0));
  // The same 50 coins go through to a known recipient, since the new-address total is not applied
  // there.
  EXPECT_TRUE(s.check_own_chain_send(50 * kCoin, key(2), true, kChain, 0));
  s.settings.large_send.reset();
  EXPECT_TRUE(s.check_own_chain_send(UINT64_MAX / 4, key(3), false, kChain, 0));
}

TEST(SafetyLimitsRule, ReleaseHoldPutsATakenSendBackOnce) {
  SafetyState s = synced();
  s.spends = {{5, kChain, 1, key(1), true}};
  const ScheduledSend send{9, "a", 1, 2, 3};
  // No spend has this id, so nothing is removed and nothing is scheduled.
  s.release_hold(77, std::nullopt);
  EXPECT_EQ(s.spends.size(), 1u);
  s.release_hold(5, send);
  // The second release finds no spend 5 any more, so the send is not put back twice.
  s.release_hold(5, send);
  EXPECT_TRUE(s.spends.empty());
  EXPECT_EQ(s.scheduled, std::vector<ScheduledSend>{send});
}

// A hold's not-yet-sending mark: a state written before marks existed reads
// with none; releasing the hold takes its mark along, dropping the mark
// keeps the hold; the newest 16 are kept.
TEST(SafetyLimitsRule, HoldMarksGoWithTheirHolds) {
  std::string older = synced().to_json();
  const std::size_t at = older.find(",\"hold_marks\"");
  ASSERT_NE(at, std::string::npos);
  // The mark list is the last key. Erasing from its comma up to, but not including, the closing
  // brace leaves valid JSON.
  older.erase(at, older.size() - 1 - at);
  auto read = SafetyState::read_text(older);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_TRUE(read->hold_marks.empty());

  SafetyState s = synced();
  s.spends = {{5, kChain, 1, key(1), true}, {6, kChain, 1, key(1), true}};
  const ScheduledSend send{9, "a", 1, 2, 3};
  s.mark_hold(5, send);
  s.mark_hold(6, std::nullopt);
  EXPECT_TRUE(s.note_hold_txid(6, key(2)));
  // Hold 7 has no mark, so there is nowhere to note the transaction id.
  EXPECT_FALSE(s.note_hold_txid(7, key(2)));
  EXPECT_EQ(s.hold_marks.back().txid, key(2));
  // Spend 5 leaves with its mark and its scheduled send comes back; hold 6 is untouched.
  s.release_hold(5, send);
  EXPECT_EQ(s.scheduled, std::vector<ScheduledSend>{send});
  ASSERT_EQ(s.hold_marks.size(), 1u);
  EXPECT_EQ(s.hold_marks[0].hold, 6u);
  EXPECT_TRUE(s.drop_hold_mark(6));
  EXPECT_FALSE(s.drop_hold_mark(6));
  EXPECT_EQ(s.spends.size(), 1u);

  // Nineteen marks, 100 to 118, go in; the three oldest fall out and 103 to 118 remain.
  for (std::uint64_t id = 100; id < 100 + kMaxHoldMarks + 3; ++id) s.mark_hold(id, std::nullopt);
  ASSERT_EQ(s.hold_marks.size(), kMaxHoldMarks);
  EXPECT_EQ(s.hold_marks.front().hold, 103u);
  EXPECT_EQ(s.hold_marks.back().hold, 100u + kMaxHoldMarks + 2);
}

TEST(SafetyScheduled, WaitsOnBothClocksAndIsTakenOnce) {
  SafetyState s = synced();
  const std::uint64_t now = kChain + 36'000;  // ten hours ahead
  auto sent = s.schedule_send("addr", 500 * kCoin, now, 0);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->created_at, kChain + 7'200);
  // The two times differ on purpose: created_at takes the capped clock, while ready_at is a full
  // day after the wall clock, at kChain + 122,400.
  EXPECT_EQ(sent->ready_at, now + 86'400);
  const std::uint64_t later = now + 86'400;
  EXPECT_EQ(kind_of(s.take_scheduled_send(sent->id, 1, key(1), later)),
            Kind::ScheduledNotReady);  // the chain has not caught up
  s.chain_time = later;
  // Both clocks have reached the ready time now, so the pause is the one thing left to stop it. A
  // refused take must leave the entry in the list, or the send would be lost.
  s.paused_until = later + 10;
  EXPECT_EQ(kind_of(s.take_scheduled_send(sent->id, 1, key(1), later)), Kind::Paused);
  ASSERT_EQ(s.scheduled.size(), 1u);  // put back
  s.paused_until.reset();
  // 1,000 units more than was scheduled are still accepted.
  auto taken = s.take_scheduled_send(sent->id, 500 * kCoin + 1'000, key(1), later);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->first, *sent);
  // It is recorded as a known recipient's, though 500 coins is above the default large-send limit
  // of 100.
  EXPECT_TRUE(s.spends.back().known);
  EXPECT_EQ(kind_of(s.take_scheduled_send(sent->id, 1, key(1), later)), Kind::ScheduledNotFound);
}

TEST(SafetyScheduled, TakenSendCountsOnceAgainstTheLimit) {
  SafetyState s = synced();
  s.settings = {1'000 * kCoin, std::nullopt};
  // 900 of the 1,000 coins count from this moment, before anything is sent.
  auto sent = s.schedule_send("addr", 900 * kCoin, kChain, 0);
  ASSERT_TRUE(sent);
  EXPECT_EQ(s.own_chain_used(kChain), 900 * kCoin);
  // A day on, the window is full of other payments, yet the send goes: it
  // was counted when it was scheduled, and it is not counted again.
  s.chain_time += 86'400;
  const std::uint64_t now = s.chain_time;
  s.spends.push_back({77, now, 1'000 * kCoin, key(2), true});
  auto taken = s.take_scheduled_send(sent->id, 900 * kCoin + 1, key(1), now);
  ASSERT_TRUE(taken);
  // Still 1,000 and not 1,900. The window now starts exactly at kChain, when the send was
  // scheduled, and the start itself is outside.
  EXPECT_EQ(s.own_chain_used(now), 1'000 * kCoin);
  // Taken within its own window, it stays where it was counted.
  SafetyState early = synced();
  auto soon = early.schedule_send("addr", 5 * kCoin, kChain, 0);
  ASSERT_TRUE(soon);
  // Brought forward by hand, as a scheduled send is otherwise not ready until its own window has
  // passed.
  early.scheduled.back().ready_at = kChain;
  ASSERT_TRUE(early.take_scheduled_send(soon->id, 5 * kCoin, key(1), kChain + 60));
  // The spend bears the time of scheduling, not the time of taking a minute later, so the day it
  // uses up does not start again.
  EXPECT_EQ(early.spends.back().time, kChain);
  EXPECT_EQ(early.own_chain_used(kChain + 60), 5 * kCoin);
  early.chain_time = kChain + 86'400;
  EXPECT_EQ(early.own_chain_used(kChain + 86'400), 0u);
}

TEST(SafetySettingsChange, TighteningAtOnceLooseningWaits) {
  SafetyState s = synced();
  // An earlier loosening still waiting. Any new change replaces it, so it must not take effect
  // after the user has asked for something else.
  s.pending = PendingChange{{1, 1}, kChain + 5};
  // Same daily limit, lower large send: nothing waits, the earlier change goes.
  auto w = s.change_settings({s.settings.daily_limit, 5 * kCoin}, kChain);
  EXPECT_FALSE(w.waiting);
  EXPECT_FALSE(s.pending);
  EXPECT_EQ(s.settings.large_send, 5 * kCoin);
  // Removing the daily limit keeps it for a day.
  w = s.change_settings({std::nullopt, 5 * kCoin}, kChain);
  EXPECT_EQ(w, (Waiting{true, kChain + 86'400}));
  // The old limit holds for the whole wait; only catch_up puts the new one in force.
  EXPECT_EQ(s.settings.daily_limit, kDefaultDailyLimit);
  s.chain_time += 86'400;
  s.catch_up(kChain + 86'399);  // the wall clock is a second short
  EXPECT_TRUE(s.pending);
  s.catch_up(kChain + 86'400);
  EXPECT_FALSE(s.pending);
  EXPECT_EQ(s.settings.daily_limit, std::nullopt);
}

TEST(SafetySettingsChange, OwnMoneroNodeWaitsOnce) {
  SafetyState s = synced();
  EXPECT_EQ(s.set_xmr_node_pending("n1", kChain), (Waiting{true, kChain + 86'400}));
  // Asking again for the same node 500 seconds later keeps the first deadline, neither lengthening
  // the wait nor starting a second one.
  EXPECT_EQ(s.set_xmr_node_pending("n1", kChain + 500), (Waiting{true, kChain + 86'400}));
  // Going back to no node of one's own needs no wait and drops the pending change.
  EXPECT_EQ(s.set_xmr_node_pending(std::nullopt, kChain), Waiting{});
  EXPECT_FALSE(s.xmr_own_node_pending);
}

// The 8 is the number of decimals, which turns the amount into coins when it is valued.
CoinPayment btc(std::uint64_t amount, std::uint64_t fee = 0) {
  return CoinPayment{"BTC", "bc1qx", amount, fee, 0, 8, false};
}

// A state whose BTC mark is old enough not to be young.
SafetyState with_btc(std::uint64_t per_coin) {
  SafetyState s = synced();
  s.chain_time = kChain - 4 * 86'400;
  s.note_price("BTC", per_coin, s.chain_time);
  s.chain_time = kChain;
  s.note_price("BTC", per_coin, kChain);
  return s;
}

TEST(SafetyUsd, PaymentsAreValuedPessimistically) {
  struct Case {
    const char* what;
    std::uint64_t noted, age, expect;
  };
  // Prices are in millionths of a dollar per coin. A mark is good for 3,600 seconds; one second
  // more and $30,000 counts as $60,000. A price of $15,000 is raised to the $20,000 floor for BTC.
  const Case cases[] = {
      {"fresh", 30'000'000'000, 0, 30'000'000'000},
      {"an hour old", 30'000'000'000, 3'600, 30'000'000'000},
      {"stale", 30'000'000'000, 3'601, 60'000'000'000},
      {"below the floor", 15'000'000'000, 0, 20'000'000'000},
  };
  for (const Case& c : cases) {
    SafetyState s = with_btc(c.noted);
    s.chain_time += c.age;
    auto v = s.usd_value(btc(kCoin), kChain + c.age);
    ASSERT_TRUE(v) << c.what;
    EXPECT_EQ(*v, c.expect / 1'000'000 * 1'000'000) << c.what;
  }
  SafetyState s = with_btc(20'000'000'000);
  // The fee counts too: 1,001,000 units at 200 millionths each make 200,200,000, or $200.20.
  EXPECT_EQ(*s.usd_value(btc(1'000'000, 1'000), kChain), 200'200'000u);
  EXPECT_EQ(*s.usd_value(btc(1), kChain), 200u);
  // With seven decimals one unit is ten times as much of a coin, so 200 becomes 2,000.
  EXPECT_EQ(*s.usd_value(CoinPayment{"BTC", "x", 1, 0, 0, 7, false}, kChain), 2'000u);
  EXPECT_EQ(*with_btc(20'000'000'001).usd_value(btc(1), kChain), 201u);  // rounded up
  // Ten to the 39th does not fit in 128 bits, so such a payment has no value and is refused rather
  // than counted wrongly.
  EXPECT_EQ(kind_of(s.usd_value(CoinPayment{"BTC", "x", 1, 0, 0, 39, false}, kChain)),
            Kind::NoPrice);
}

TEST(SafetyUsd, HighsCountForSevenDaysAndYoungPricesDouble) {
  SafetyState s = with_btc(30'000'000'000);
  // A high six days old still sets the price at $35,000 although the latest is $30,000. Moved to
  // eight days back, it no longer counts.
  s.usd.latest[0].highs.push_back({kChain / 86'400 - 6, 35'000'000'000});
  EXPECT_EQ(s.usd_price("BTC", kChain)->high, 35'000'000'000u);
  s.usd.latest[0].highs.back().day = kChain / 86'400 - 8;
  EXPECT_EQ(s.usd_price("BTC", kChain)->high, 30'000'000'000u);

  SafetyState fresh = SafetyState::initial();
  fresh.note_price("ETH", 1'000'000'000, kChain);  // before the first sync
  EXPECT_EQ(fresh.usd.latest[0].first_seen, 1u);
  EXPECT_TRUE(fresh.usd_price("ETH", kChain)->young);
  fresh.chain_time = kChain;
  fresh.note_price("ETH", 1'000'000'000, kChain);
  EXPECT_EQ(fresh.usd.latest[0].first_seen, kChain);
  // One second short of three days, the price is still young.
  EXPECT_TRUE(fresh.usd_price("ETH", kChain + 259'199)->young);
}

TEST(SafetyUsd, DailyLimitAndNewRecipients) {
  SafetyState s = with_btc(100'000'000'000);  // $100,000 per coin: 1,000 sat = $1
  s.usd.settings = {1'000'000'000, std::nullopt};
  s.usd.spends = {{1, kChain, 900'000'000, key(1), true}};
  // The refusal says what can still go, what this payment counts as and
  // when more can be sent: as the earlier spend leaves the window.
  SafetyError over = SafetyError::over_usd_limit(100'000'000, 100'001'000);
  // $900 of the $1,000 are used, so $100 is left and 100,001 units, worth $100.001, are too much.
  // The earlier spend was made at kChain and leaves the window a day later.
  over.more_from = kChain + 86'400;
  EXPECT_EQ(s.check_send(btc(100'001), kChain).error(), over);
  // Exactly what is left may go.
  EXPECT_TRUE(s.check_send(btc(100'000), kChain));

  SafetyState n = with_btc(100'000'000'000);
  const Hash32 to = recipient_hash("BTC", "bc1qx");
  // Paid 23 hours ago, the recipient is still new: a first payment has to be a day old before the
  // address counts as known, and the payment's own paid_before does not change that.
  n.usd.paid = {{to, kChain - 23 * 3'600}};
  CoinPayment p = btc(200'000);  // $200
  p.paid_before = true;
  // Held, with what it counts as and today's total to new addresses.
  EXPECT_EQ(n.check_send(p, kChain).error(), SafetyError::new_address_large_send(200'000'000, 200'000'000));
  n.usd.paid[0].time = kChain - 86'400;
  auto id = n.check_send(p, kChain);
  ASSERT_TRUE(id);
  EXPECT_TRUE(n.usd.spends.back().known);
  // A token on Ethereum shares its addresses with ETH, so a recipient known for one is known for
  // the other.
  EXPECT_EQ(recipient_hash("USDC", "0xab"), recipient_hash("ETH", "0xab"));
  EXPECT_EQ(kind_of(SafetyState::initial().check_send(btc(1), kChain)), Kind::NoPrice);
}

TEST(SafetyUsd, ScheduledSendMustMatchAndNotGrow) {
  SafetyState s = with_btc(100'000'000'000);
  auto sent = s.schedule_usd_send(btc(500'000), kChain);
  ASSERT_TRUE(sent);
  s.chain_time += 86'400;
  const std::uint64_t now = kChain + 86'400;
  // The earlier mark is a day old and would count as stale, at double the price, so a fresh one is
  // noted.
  s.note_price("BTC", 100'000'000'000, now);
  EXPECT_EQ(kind_of(s.take_scheduled(sent->id, btc(500'001), now)), Kind::MoreThanScheduled);
  CoinPayment other = btc(1);
  other.recipient = "bc1qy";
  // The id alone is not enough; with another recipient the entry is treated as not found.
  EXPECT_EQ(kind_of(s.take_scheduled(sent->id, other, now)), Kind::ScheduledNotFound);
  auto taken = s.take_scheduled(sent->id, btc(400'000), now);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(s.usd.scheduled.empty());
  // Putting the payment back takes both halves of what was taken: the schedule returns and the
  // spend recorded for it goes, so it is not counted twice.
  s.restore_usd_scheduled(taken->first, taken->second);
  EXPECT_EQ(s.usd.scheduled.size(), 1u);
  EXPECT_TRUE(s.usd.spends.empty());
}

// A scheduled payment counts against the limit from the moment it is
// scheduled, and only then: sent a day later, it takes nothing of that
// day's allowance, even one already used up, and its spend stays for the
// recipient's note. A pause still stops it, the schedule kept.
TEST(SafetyUsd, AScheduledPaymentCountsWhenScheduledNotAgainAsItGoes) {
  SafetyState s = with_btc(100'000'000'000);
  auto sent = s.schedule_usd_send(btc(500'000), kChain);  // $500
  ASSERT_TRUE(sent);
  EXPECT_EQ(s.usd_used(kChain + 3'600), 500'000'000u);
  const std::uint64_t now = kChain + 86'400;
  s.chain_time = now;
  s.note_price("BTC", 100'000'000'000, now);
  // Exactly a day on, the scheduling time is the start of the window and thus outside it.
  EXPECT_EQ(s.usd_used(now), 0u);
  // 1,000,000 units at $100,000 a coin are $1,000, the whole default limit, so nothing is left for
  // the scheduled payment below.
  ASSERT_TRUE(s.check_usd_limit(btc(1'000'000), now));  // the new day's $1,000
  s.paused_until = now + 10;
  EXPECT_EQ(kind_of(s.take_scheduled(sent->id, btc(500'000), now)), Kind::Paused);
  ASSERT_EQ(s.usd.scheduled.size(), 1u);
  s.paused_until.reset();
  auto taken = s.take_scheduled(sent->id, btc(500'000), now);
  ASSERT_TRUE(taken) << static_cast<int>(taken.error().kind);
  EXPECT_EQ(s.usd_used(now), 1'000'000'000u);
  // This is 47 hours after the scheduling, 169,200 seconds, just short of the 172,800 at which
  // spends are pruned. The spend must still be there, known and worth $500.
  s.catch_up(now + 23 * 3'600);
  const auto hold = std::find_if(s.usd.spends.begin(), s.usd.spends.end(),
                                 [&](const UsdSpend& e) { return e.id == taken->second; });
  ASSERT_NE(hold, s.usd.spends.end());
  EXPECT_EQ(hold->value, 500'000'000u);
  EXPECT_TRUE(hold->known);
  s.restore_usd_scheduled(taken->first, taken->second);
  EXPECT_EQ(s.usd.scheduled.size(), 1u);
}

// When more can be sent: the first moment what counts today goes down, the
// other coins' histories (the larger figure) counted too.
TEST(SafetyUsd, MoreCanBeSentWhenTheFirstPartOfTodayLeavesTheWindow) {
  constexpr std::uint64_t kNever = UINT64_MAX;
  // What counts today is the larger of the wallet's own sum and the other histories' sum. In the
  // 50 and 10 case the figure is 60 and falls to 10 at kChain + 40,000. With 10 on each side, the
  // history's leaving at kChain + 100 changes nothing; the figure falls when the spend goes too.
  const struct {
    const char* name;
    std::vector<UsdSpend> spends;
    std::vector<UsdScheduledSend> scheduled;
    std::vector<Leaving> other;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"nothing counted", {}, {}, {}, std::nullopt},
      {"the oldest spend leaves first",
       {{1, kChain - 60, 5, key(1), true}, {2, kChain - 3'600, 7, key(1), true}}, {}, {},
       kChain - 3'600 + kDay},
      {"a spend that left already does not count",
       {{1, kChain - kDay, 5, key(1), true}, {2, kChain - 10, 7, key(1), true}}, {}, {},
       kChain - 10 + kDay},
      {"a held payment counts from when it was held",
       {}, {{3, "BTC", "bc1qx", 1, 9, kChain - 500, kChain + kDay}}, {}, kChain - 500 + kDay},
      // The histories count more: the records' spend leaving changes nothing.
      {"the larger history goes down later",
       {{1, kChain - 3'600, 5, key(1), true}}, {}, {{kChain + 40'000, 50}, {kNever, 10}},
       kChain + 40'000},
      {"equal figures go down only once both have",
       {{1, kChain - 3'600, 10, key(1), true}}, {}, {{kChain + 100, 10}},
       kChain - 3'600 + kDay},
      {"an unconfirmed payment has no end yet", {}, {}, {{kNever, 10}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SafetyState s = synced();
    s.usd.settings = {1'000'000'000, std::nullopt};
    s.usd.spends = c.spends;
    s.usd.scheduled = c.scheduled;
    EXPECT_EQ(s.usd_more_from(kChain, c.other), c.want) << c.name;
  }
  // No limit, nothing to wait for.
  SafetyState none = synced();
  none.usd.settings = {std::nullopt, std::nullopt};
  none.usd.spends = {{1, kChain - 60, 5, key(1), true}};
  EXPECT_EQ(none.usd_more_from(kChain, {}), std::nullopt);

  // The clock moved to that moment (the chain with it): more is left, and
  // the next moment is the next spend's.
  SafetyState s = synced();
  // Both spends, 5 and 7, count until the second before the first leaves, 12 in all; then 7
  // remains.
  s.usd.settings = {1'000'000'000, std::nullopt};
  s.usd.spends = {{1, kChain - 3'600, 5, key(1), true}, {2, kChain - 60, 7, key(1), true}};
  const std::uint64_t first = s.usd_more_from(kChain, {}).value();
  s.chain_time = first - 1;
  EXPECT_EQ(s.usd_used(first - 1), 12u);
  s.chain_time = first;
  EXPECT_EQ(s.usd_used(first), 7u);
  EXPECT_EQ(s.usd_more_from(first, {}), kChain - 60 + kDay);
}

TEST(SafetyUsd, FeedOffWaitsAndOnIsImmediate) {
  SafetyState s = synced();
  EXPECT_EQ(s.set_price_feed(false, kChain), (Waiting{true, kChain + 86'400}));
  // A repeated request keeps the first deadline.
  EXPECT_EQ(s.set_price_feed(false, kChain + 100), (Waiting{true, kChain + 86'400}));
  // Turning the feed on again takes effect at once and cancels the switch-off that was waiting.
  EXPECT_EQ(s.set_price_feed(true, kChain), Waiting{});
  EXPECT_FALSE(s.usd.feed_off_at);
}

TEST(SafetySwaps, SetUpCapsAndLocks) {
  SafetyState s = synced();
  // Ten numbers may be handed out within a day; the eleventh is refused until one of them leaves
  // the window.
  for (std::uint32_t n = 0; n < 10; ++n) ASSERT_TRUE(s.check_swap_setup(n, kChain));
  auto r = s.check_swap_setup(10, kChain);
  EXPECT_EQ(r.error().message(), "too many swaps were set up today; try again tomorrow");
  s.swap_handed_out[0] = s.window_start(kChain);  // at the start: no longer counts
  EXPECT_TRUE(s.check_swap_setup(10, kChain));

  SafetyState open = synced();
  // 500 unlocked numbers are the cap on open swaps, whatever was set up today.
  open.swap_unlocked.assign(500, 1);
  EXPECT_EQ(kind_of(open.check_swap_setup(2, kChain)), Kind::TooManyOpenSwaps);

  SafetyState l = synced();
  l.swap_unlocked = {3, 7, 9};
  // Locking 7 takes it out of the unlocked list along with the lower 3, leaves 9 open and moves
  // swap_next past it to 8. Doing it again changes nothing.
  l.lock_swap_number(7);
  l.lock_swap_number(7);
  EXPECT_EQ(l.swap_unlocked, std::vector<std::uint32_t>{9});
  EXPECT_EQ(l.swap_locked, std::vector<std::uint32_t>{7});
  EXPECT_EQ(l.swap_next, 8u);
  // The next number stops at the largest value; adding one would wrap to 0 and hand out old
  // numbers again.
  l.lock_swap_number(UINT32_MAX);
  EXPECT_EQ(l.swap_next, UINT32_MAX);
}

TEST(SafetyLists, SignedAndEthereumCaps) {
  SafetyState s = synced();
  // One more than the list holds. The counter is spread over two bytes to keep the 1,025 hashes
  // distinct, and the first of them, all zero, is the one dropped.
  for (std::uint32_t i = 0; i <= 1'024; ++i) {
    Hash32 h{};
    h[0] = static_cast<std::uint8_t>(i);
    h[1] = static_cast<std::uint8_t>(i >> 8);
    s.remember_signed({"BTC", h});
  }
  EXPECT_EQ(s.usd.signed_txs.size(), 1'024u);
  EXPECT_EQ(s.usd.signed_txs.front().txid[0], 1u);
  // An entry already listed is not added again, but the same hash under another asset is an entry
  // of its own.
  s.remember_signed(s.usd.signed_txs.back());
  EXPECT_EQ(s.usd.signed_txs.size(), 1'024u);
  s.remember_signed({"LTC", s.usd.signed_txs.back().txid});
  EXPECT_EQ(s.usd.signed_txs.back().asset, "LTC");

  // Pending payments are refused at the cap and not pushed out, since each may still leave the
  // account.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(s.push_eth_pending({}));
  EXPECT_FALSE(s.push_eth_pending({}));
  EXPECT_EQ(s.usd.eth_pending.size(), 16u);

  auto sent = [](std::uint32_t i) {
    EthSent e;
    e.nonce = i;
    Hash32 h{};
    h[0] = static_cast<std::uint8_t>(i);
    h[1] = static_cast<std::uint8_t>(i >> 8);
    e.versions = {{h, false, 0}};
    return e;
  };
  for (std::uint32_t i = 0; i < 500; ++i) s.add_eth_sent(sent(i));
  // With all 500 unfinished, the oldest one, nonce 0, makes room.
  s.add_eth_sent(sent(500));
  EXPECT_EQ(s.usd.eth_sent.front().nonce, 1u);
  // Index 2 holds nonce 3 by now. Being finished, it goes before the older unfinished nonces 1 and
  // 2.
  s.usd.eth_sent[2].dropped = true;
  const std::uint64_t finished = s.usd.eth_sent[2].nonce;
  s.add_eth_sent(sent(501));
  EXPECT_EQ(s.usd.eth_sent.size(), 500u);
  EXPECT_EQ(s.find_eth_sent_by_hash(sent(finished).versions[0].hash), nullptr);
  s.add_eth_sent(sent(501));  // its hash is recorded already
  EXPECT_EQ(s.usd.eth_sent.size(), 500u);
}

TEST(SafetyMerge, KeepsOnlyTheStricter) {
  SafetyState old = synced();
  // An unset limit is the loosest one, so each field takes the smaller set value: 50 coins a day
  // from the old state, the default large send from the reset one.
  old.settings = {5'000'000'000, std::nullopt};
  old.usd.settings = {std::nullopt, 1};
  old.swap_next = 40;
  old.swap_locked = {12};
  old.swap_unlocked = {11, 30};
  old.spends = {{1, kChain, 1, key(1), true}};
  old.finality_mark = FinalityMark{5, 9};
  // The list of ended plans comes out sorted, with the second 3 gone.
  SafetyState r = SafetyState::reset({3, 1, 3});
  EXPECT_EQ(r.ended_plans, (std::vector<std::uint32_t>{1, 3}));
  r.finality_mark = FinalityMark{7, 2};
  r.merge_stricter(old);
  EXPECT_EQ(r.settings, (SafetySettings{5'000'000'000, kDefaultLargeSend}));
  EXPECT_EQ(r.usd.settings, (UsdSettings{kDefaultUsdDailyLimit, 1}));
  // Each part of the mark takes the higher value by itself, 7 from one side and 9 from the other.
  EXPECT_EQ(r.finality_mark, (FinalityMark{7, 9}));
  EXPECT_EQ(r.swap_next, 40u);
  EXPECT_EQ(r.swap_unlocked, (std::vector<std::uint32_t>{11, 30}));
  EXPECT_TRUE(r.spends.empty());
  // The reset state starts under a pause without end, and merging an unpaused state does not lift
  // it.
  EXPECT_EQ(r.paused_until, UINT64_MAX);
  EXPECT_TRUE(r.pause_from_sync);

  SafetyState full = SafetyState::reset({});
  // The price list is full at 256 assets, so the merge adds no mark for a new one.
  for (int i = 0; i < 256; ++i) full.usd.latest.push_back({std::to_string(i), 1, 1, 0, {}, 0, 0});
  SafetyState more = synced();
  more.note_price("NEW", 5, kChain);
  full.merge_stricter(more);
  EXPECT_EQ(full.usd.latest.size(), 256u);
}

TEST(SafetyMerge, KeepsTheEthereumPaymentsSigned) {
  // A state rebuilt over an older file keeps what that file says left the
  // account: still on its way, or in the history.
  SafetyState old = synced();
  EthPending waiting;
  waiting.nonce = 3;
  waiting.hash[0] = 1;
  waiting.eth_out = 5;
  old.usd.eth_pending = {waiting};
  EthSent listed;
  listed.nonce = 2;
  listed.asset = "ETH";
  listed.versions = {{key(2), false, 7}};
  old.usd.eth_sent = {listed};
  SafetyState r = SafetyState::reset({});
  // Both states hold a payment with nonce 3. Only one per nonce can be mined, so the rebuilt
  // state's own entry stays and the older one is left out.
  EthPending newer = waiting;
  newer.hash[0] = 2;  // the same nonce, replaced since
  r.usd.eth_pending = {newer};
  r.merge_stricter(old);
  EXPECT_EQ(r.usd.eth_pending, std::vector<EthPending>{newer});
  EXPECT_EQ(r.usd.eth_sent, std::vector<EthSent>{listed});
  // Merging the same file again must not list the payment twice.
  r.merge_stricter(old);
  EXPECT_EQ(r.usd.eth_sent.size(), 1u);
  // With nothing pending under that nonce, the old state's payment is taken over.
  SafetyState fresh = SafetyState::reset({});
  fresh.merge_stricter(old);
  EXPECT_EQ(fresh.usd.eth_pending, std::vector<EthPending>{waiting});
}

TEST(SafetyMerge, PriceHighsOfOneAssetKeepEightDaysOfTheLastWeek) {
  SafetyState r = SafetyState::reset({});
  SafetyState s = synced();
  const std::uint64_t today = kChain / 86'400;
  PriceMark m{"BTC", 10, kChain, kChain, {}, false, 2};
  // Ten days, from today - 9 at 100 to today at 109. The merge drops the first two and keeps today
  // - 7 onwards, eight in all.
  for (std::uint64_t d = 0; d < 10; ++d) m.highs.push_back({today - 9 + d, 100 + d});
  s.usd.latest = {m};
  // This mark has no highs of its own, but its price of 200, noted yesterday, counts as
  // yesterday's high and beats the 108 listed there.
  r.usd.latest = {{"BTC", 200, kChain - 86'400, 0, {}, false, 2}};
  r.merge_stricter(s);
  const auto& highs = r.usd.latest[0].highs;
  ASSERT_EQ(highs.size(), 8u);
  EXPECT_EQ(highs.front().day, today - 7);
  EXPECT_EQ(highs.back().day, today);
  EXPECT_EQ(r.usd.latest[0].per_coin, 10u);  // the later mark's price
  EXPECT_EQ(highs[6].per_coin, 200u);        // yesterday: the reset mark's price was higher
}

}  // namespace
}  // namespace solvenby::safety
