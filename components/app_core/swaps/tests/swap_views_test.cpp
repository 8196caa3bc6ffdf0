#include "app_core/swaps/swap_views.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "app_core/text/said.h"

namespace solvenby::swaps {
namespace {

using L = LockView;

SwapRecord rec(std::optional<Outcome> outcome) {
  SwapRecord r;
  r.counter = 9;
  r.maker = true;
  r.give = Asset::ltc;
  r.coin = Asset::ltc;
  r.give_amount = 150'000'000;
  r.get_amount = 2'500'000'000;
  r.created = 1'600'000'000;
  r.outcome = outcome;
  return r;
}

Phrase stands(std::string_view name, std::vector<PhraseValue> values = {}) {
  return Phrase("soon.selfSwap.stands." + std::string(name), std::move(values));
}

TEST(SwapViews, EndedRecords) {
  struct Row {
    Outcome outcome;
    const char* state;
    const char* status;
    Phrase said;
  };
  const Row rows[] = {
      {Outcome::swapped, "swapped", "Done. You received 25 SLVB.",
       stands("done", {PhraseValue::of_phrase(
                          stands("received", {PhraseValue::of_amount("25", "SLVB")}))})},
      {Outcome::refunded, "refunded", "Your LTC came back: 1.5 LTC.",
       stands("cameBack", {PhraseValue::of_text("LTC"), PhraseValue::of_amount("1.5", "LTC")})},
      {Outcome::nothing_locked, "nothing_locked", "Ended: nothing of yours was locked.",
       stands("nothingLocked")},
      {Outcome::lost, "lost", "Ended without your LTC coming back.",
       stands("endedLost", {PhraseValue::of_text("LTC")})},
  };
  for (const Row& row : rows) {
    SwapRecord r = rec(row.outcome);
    r.act_by = 5;  // an ended swap keeps nobody waiting
    r.spend_paid = row.outcome == Outcome::swapped ? r.get_amount : r.give_amount;  // arrived with no fee
    const SwapView v = swap_view_of(Network::testnet, r, nullptr, 1'700'000'000);
    EXPECT_EQ(v.state, row.state);
    EXPECT_EQ(v.status, row.status);
    EXPECT_EQ(v.status_phrase, row.said);
    EXPECT_EQ(v.role, "maker");
    EXPECT_EQ(v.give, "LTC");
    EXPECT_EQ(v.give_amount, "1.5");
    EXPECT_EQ(v.get, "SLVB");
    EXPECT_EQ(v.get_amount, "25");
    EXPECT_EQ(v.created, 1'600'000'000u);
    EXPECT_FALSE(v.deadline || v.act_by);
  }
}

// What really arrived: the claim's or refund's own payment to this wallet,
// its network fee taken from the locked amount, in the words and the view.
TEST(SwapViews, EndedRecordsTellWhatArrived) {
  struct Row {
    const char* name;
    Outcome outcome;
    std::optional<std::uint64_t> paid;
    const char* status;
    const char* received;  // none: not known
    const char* fee;
    std::optional<Phrase> said;  // checked when given
  };
  const Row rows[] = {
      {"claim less its fee", Outcome::swapped, 2'499'999'336,
       "Done. You received 24.99999336 SLVB: the 25 SLVB locked for you, less a network fee of "
       "0.00000664 SLVB.",
       "24.99999336", "0.00000664",
       stands("done", {PhraseValue::of_phrase(stands(
                          "receivedLessFee", {PhraseValue::of_amount("24.99999336", "SLVB"),
                                              PhraseValue::of_amount("25", "SLVB"),
                                              PhraseValue::of_amount("0.00000664", "SLVB")}))})},
      {"refund less its fee", Outcome::refunded, 149'998'615,
       "Your LTC came back: 1.49998615 LTC, the 1.5 LTC you locked less a network fee of "
       "0.00001385 LTC.",
       "1.49998615", "0.00001385",
       stands("cameBackLessFee",
              {PhraseValue::of_text("LTC"), PhraseValue::of_amount("1.49998615", "LTC"),
               PhraseValue::of_amount("1.5", "LTC"), PhraseValue::of_amount("0.00001385", "LTC")})},
      // What arrived unknown (a book from before it was noted, or a spend
      // the chain didn't show): said so, no figure given as if it arrived.
      {"a spend never noted", Outcome::swapped, std::nullopt,
       "Done. You received the 25 SLVB locked for you, less its network fee (the amount that arrived is unknown).",
       nullptr, nullptr,
       stands("done", {PhraseValue::of_phrase(stands("receivedUnknown", {PhraseValue::of_amount("25", "SLVB")}))})},
      {"a noted figure above the lock is not believed", Outcome::refunded, 150'000'001,
       "Your LTC came back: the 1.5 LTC you locked, less its network fee (the amount that arrived is unknown).",
       nullptr, nullptr,
       stands("cameBackUnknown", {PhraseValue::of_text("LTC"), PhraseValue::of_amount("1.5", "LTC")})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SwapRecord r = rec(row.outcome);
    r.spend_paid = row.paid;
    const SwapView v = swap_view_of(Network::testnet, r, nullptr, 1'700'000'000);
    EXPECT_EQ(v.status, row.status);
    if (row.said) {
      EXPECT_EQ(v.status_phrase, row.said);
    }
    EXPECT_EQ(v.received, row.received ? std::optional<std::string>(row.received) : std::nullopt);
    EXPECT_EQ(v.network_fee, row.fee ? std::optional<std::string>(row.fee) : std::nullopt);
  }
  for (const Outcome o : {Outcome::nothing_locked, Outcome::lost}) {
    SwapRecord r = rec(o);
    r.spend_paid = 1;
    const SwapView v = swap_view_of(Network::testnet, r, nullptr, 1'700'000'000);
    EXPECT_FALSE(v.received || v.network_fee);
  }
}

TEST(SwapViews, OpenRecords) {
  const std::uint64_t now = 1'700'000'000;
  struct Row {
    const char* name;
    std::optional<std::string> problem;
    std::optional<std::uint64_t> act_by;
    bool observed;
    std::string status;
    std::optional<std::string> deadline;
    std::optional<Phrase> deadline_said;  // the moment to act by and the time left
  };
  const Row rows[] = {
      {"not observed yet", std::nullopt, std::nullopt, false, "Checking\u2026", std::nullopt, std::nullopt},
      {"not observed, with a problem", "Litecoin isn't open.", std::nullopt, false, "Litecoin isn't open.",
       std::nullopt, std::nullopt},
      {"observed, acting later", std::nullopt, now + 3'600, true, "Locking your LTC\u2026",
       "Keep Solvenby open until 2023-11-14 23:13 UTC (in about 60 minutes)",
       Phrase("soon.selfSwap.deadlineUntil", {PhraseValue::of_time(now + 3'600), PhraseValue::of_span(3'600)})},
      {"acting now", std::nullopt, now, true, "Locking your LTC\u2026",
       "Keep Solvenby open: it is acting on this swap now", Phrase("soon.selfSwap.deadlineNow")},
  };
  for (const Row& row : rows) {
    SwapRecord r = rec(std::nullopt);
    r.problem = row.problem;
    r.act_by = row.act_by;
    r.our_lock_txid = "ab";
    SwapStatus status =
        assemble_status(r, SwapHeights{}, L{0, L::kUnspent, false, L::kSentNotSeen}, L{}, std::nullopt);
    const SwapView v = swap_view_of(Network::testnet, r, row.observed ? &status : nullptr, now);
    EXPECT_EQ(v.state, "open") << row.name;
    EXPECT_EQ(v.status, row.status) << row.name;
    EXPECT_EQ(v.deadline, row.deadline) << row.name;
    EXPECT_EQ(v.deadline_phrase, row.deadline_said) << row.name;
    EXPECT_EQ(v.act_by, row.act_by) << row.name;
    EXPECT_EQ(v.problem, row.problem) << row.name;
  }
  // A problem this wallet words itself is its phrase, in the problem line
  // and in the status it stands for; a reason passed on as it came after
  // it has none, and with the problem gone the status is checking again.
  {
    const Phrase waits("soon.selfSwap.problems.lockWaitsForWatch", {PhraseValue::of_text("Bitcoin")});
    SwapRecord p = rec(std::nullopt);
    p.set_problem(contract::Message(
        Phrase(waits.key, {PhraseValue::of_text("Bitcoin")}),
        "Solvenby can't check the Bitcoin network for a hidden claim right now, so your lock waits."));
    const SwapView worded = swap_view_of(Network::testnet, p, nullptr, now);
    EXPECT_EQ(worded.problem_phrase, waits);
    EXPECT_EQ(worded.status_phrase, waits);
    // Recorded in an older release's words: said in the catalog's.
    const std::string catalogs = app::phrase_message(waits).english();
    ASSERT_NE(*p.problem, catalogs);
    EXPECT_EQ(worded.problem, catalogs);
    EXPECT_EQ(worded.status, catalogs);
    p.set_problem("Litecoin isn't open.");
    const SwapView passed = swap_view_of(Network::testnet, p, nullptr, now);
    EXPECT_EQ(passed.problem, "Litecoin isn't open.");
    EXPECT_FALSE(passed.problem_phrase || passed.status_phrase);
    p.clear_problem();
    const SwapView none = swap_view_of(Network::testnet, p, nullptr, now);
    EXPECT_FALSE(none.problem || none.problem_phrase);
    EXPECT_EQ(none.status_phrase, Phrase("soon.selfSwap.stands.checking"));
  }
  // The deadline's English is the catalog's, its moment on UTC's clock:
  // the page says it on the user's, from the phrase.
  SwapRecord r = rec(std::nullopt);
  r.act_by = now + 600;
  EXPECT_EQ(swap_view_of(Network::testnet, r, nullptr, now).deadline,
            "Keep Solvenby open until 2023-11-14 22:23 UTC (in about 10 minutes)");
}

// The chains can read an ending one step before the record takes it: the
// view then stays the record's, open, and says what is still settling.
// Never the ending's words beside state "open", which the page would show
// as a running swap with nothing locked.
TEST(SwapViews, EndingReadBeforeTheRecordTakesIt) {
  const std::uint64_t now = 1'700'000'000;
  struct Row {
    SwapStage stage;
    Outcome outcome;  // the one the record takes at its next step
    bool maker;
    std::optional<std::string> problem;
    const char* status;
  };
  const Row rows[] = {
      {SwapStage::swapped, Outcome::swapped, true, std::nullopt, "Collecting their SLVB\u2026"},
      {SwapStage::swapped, Outcome::swapped, false, std::nullopt, "Collecting their LTC\u2026"},
      {SwapStage::refunded, Outcome::refunded, true, std::nullopt, "Refunding now"},
      {SwapStage::refunded, Outcome::refunded, false, "Litecoin isn't open.", "Refunding now"},
      {SwapStage::nothing_locked, Outcome::nothing_locked, false, std::nullopt, "Checking\u2026"},
      {SwapStage::lost, Outcome::lost, true, std::nullopt, "Checking\u2026"},
      {SwapStage::lost, Outcome::lost, true, "Litecoin isn't open.", "Litecoin isn't open."},
  };
  for (const Row& row : rows) {
    const std::string name =
        fmt::format("stage {} maker {}", static_cast<int>(row.stage), row.maker);
    SwapRecord r = rec(std::nullopt);
    r.maker = row.maker;
    if (!row.maker) r.give = Asset::slvb;  // the taker here gives SLVB for LTC
    r.problem = row.problem;
    r.act_by = now + 3'600;
    r.our_lock_txid = "ab";
    SwapStatus status = assemble_status(r, SwapHeights{}, L{0, L::kUnspent, false, L::kSentNotSeen},
                                        L{}, std::nullopt);
    status.stage = row.stage;
    const SwapView v = swap_view_of(Network::testnet, r, &status, now);
    EXPECT_EQ(v.state, "open") << name;
    EXPECT_EQ(v.status, row.status) << name;
    EXPECT_EQ(v.act_by, r.act_by) << name;
    EXPECT_EQ(v.deadline, "Keep Solvenby open until 2023-11-14 23:13 UTC (in about 60 minutes)") << name;

    // Once the record holds the outcome, state and words are the ending's.
    r.outcome = row.outcome;
    const SwapView ended = swap_view_of(Network::testnet, r, &status, now);
    EXPECT_EQ(ended.state, kOutcomeNames[static_cast<std::size_t>(row.outcome)]) << name;
    EXPECT_FALSE(ended.act_by || ended.deadline) << name;
  }
}

}  // namespace
}  // namespace solvenby::swaps
