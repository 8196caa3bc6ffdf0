#include "app_core/swaps/swap_machine.h"
#include "app_core/swaps/swap_views.h"

#include <gtest/gtest.h>

#include <map>

#include <ostream>
#include <string>
#include <vector>

#include "btc/primitives/transaction.h"
#include "contract/message.h"

namespace solvenby::swaps {

void PrintTo(const SwapWords& w, std::ostream* os) {
  *os << (w.timed ? "timed " + std::to_string(w.when) : std::string("untimed")) << " \"" << w.text << '"';
}

namespace {

using L = LockView;

constexpr const char* kKeyG = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
constexpr const char* kLockTxid = "1111111111111111111111111111111111111111111111111111111111111111";

// A swap of SLVB for Bitcoin; the maker's lock (the coin's, when this
// wallet is the taker) leaves 100 Bitcoin blocks from height 1,000.
SwapRecord record(bool maker, Asset give) {
  SwapRecord r;
  r.counter = 3;
  r.maker = maker;
  r.give = give;
  r.coin = Asset::btc;
  r.give_amount = 100'000'000;
  r.get_amount = 2'000'000;
  r.their_key = kKeyG;
  r.hash = std::string(64, 'a');
  r.btc_from = 1'000;
  if (maker) {
    r.our_timeout = 1'100;
    r.their_timeout = 20;
  } else {
    r.our_timeout = 20;
    r.their_timeout = 1'100;
    r.taker_gives_up_at = 2'000;
  }
  return r;
}

const L kMakerFinal{1'101, L::kUnspent, true, L::kFinal};

// The legs as a script: what each observation sees, what each action
// answers, and what was asked.
class ScriptedLegs : public LegActions {
 public:
  L own{};
  L other{};
  SwapHeights heights{std::nullopt, 500, 1'000, 0};
  bool secret = false;
  std::vector<contract::Message> observe_errors;  // taken in order, "" for none
  std::optional<contract::Message> send_error, spend_error, follow_error;
  bool sent_despite_error = false;
  bool spend_deferred = false;  // the wallet can't make the spend yet
  std::vector<std::string> calls;

  MessageOr<SwapStatus> observe(SwapRecord& r) override {
    calls.push_back("observe");
    if (!observe_errors.empty()) {
      contract::Message e = observe_errors.front();
      observe_errors.erase(observe_errors.begin());
      if (!e.empty()) return fail(std::move(e));
    }
    std::optional<Secret> s;
    if (secret) s.emplace(Bytes(32, 0x42));
    return assemble_status(r, heights, own, other, std::move(s));
  }
  MessageOr<void> send_lock(SwapRecord& r) override {
    calls.push_back("send_lock");
    if (send_error) {
      if (sent_despite_error) r.our_lock_txid = kLockTxid;
      return fail(*send_error);
    }
    r.our_lock_txid = kLockTxid;
    own.state = L::kSentNotSeen;
    return {};
  }
  MessageOr<void> claim_or_refund(SwapRecord& r, const SwapStatus& s, const Secret* key) override {
    calls.push_back(key ? "claim" : "refund");
    if (key) {
      EXPECT_EQ(key->view()[0], 0x42);
    }
    (void)s;
    if (spend_error) return fail(*spend_error);
    if (!spend_deferred) r.spend = PendingSpend{key != nullptr, "cc", heights.btc, std::nullopt, std::nullopt};
    return {};
  }
  void rebroadcast_own_lock(SwapRecord&, const SwapStatus&) override { calls.push_back("rebroadcast"); }
  MessageOr<void> follow_up_spend(SwapRecord&, const SwapStatus&) override {
    calls.push_back("follow_up");
    if (follow_error) return fail(*follow_error);
    return {};
  }
};

using Said = std::pair<std::optional<Phrase>, std::optional<Phrase>>;

std::vector<std::string> titles(const StepResult& r) {
  std::vector<std::string> out;
  for (const auto& n : r.notices) out.push_back(n.title.english() + ": " + n.body.english());
  return out;
}

StepContext ctx(Network net = Network::regtest) {
  return StepContext{net, 1'700'000'000, MempoolFacts{}};
}

TEST(SwapMachine, TakerLocksOnceTheMakerLockIsFinalAndNotLater) {
  struct Row {
    const char* name;
    Network net;
    std::uint64_t maker_tip;
    std::uint32_t taker_timeout;
    std::optional<Outcome> outcome;
    bool sends;
    std::vector<std::string> notices;
    Said said;  // the notice's title and body as phrases, the coins in their places
    L other = kMakerFinal;
  };
  const PhraseValue btc = PhraseValue::of_text("BTC"), slvb = PhraseValue::of_text("SLVB");
  const Said sent{notice_said("swapLockSent"), notice_said("swapLockSentBody", {btc, slvb})};
  const Row rows[] = {
      {"three quarters left: lock", Network::testnet, 1'026, 20, std::nullopt, true,
       {"Swap: your lock was sent: Their BTC is locked and final, so your SLVB is now locked too."}, sent},
      // Their lock was there in time: it is this side that didn't lock.
      {"one block later: ended", Network::testnet, 1'027, 20, Outcome::nothing_locked, false,
       {"Swap ended: Their BTC was locked, but your SLVB wasn't locked in time. Nothing of yours was locked."},
       {notice_said("swapEnded"), notice_said("swapOwnNotLockedBody", {btc, slvb})}},
      {"they never locked, given up", Network::testnet, 2'000, 20, Outcome::nothing_locked, false,
       {"Swap ended: The other side didn't lock in time. Nothing of yours was locked."},
       {notice_said("swapEnded"), notice_said("swapNotLockedBody")},
       L{}},
      // 26 blocks left on their lock but the own SLVB lock runs 200 blocks.
      {"their lock too short next to ours", Network::testnet, 1'026, 200, Outcome::nothing_locked, false,
       {"Swap ended: The time left on their BTC lock is too short next to yours, so your SLVB wasn't "
        "locked. Nothing of yours was locked."},
       {notice_said("swapEnded"), notice_said("swapTooShortBody", {btc, slvb})}},
      {"any margin does on regtest", Network::regtest, 1'026, 200, std::nullopt, true,
       {"Swap: your lock was sent: Their BTC is locked and final, so your SLVB is now locked too."}, sent},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(false, Asset::slvb);
    r.our_timeout = row.taker_timeout;
    ScriptedLegs legs;
    legs.other = row.other;
    legs.heights.btc = row.maker_tip;
    const StepResult got = step_record(r, ctx(row.net), legs);
    EXPECT_EQ(r.outcome, row.outcome) << row.name;
    EXPECT_EQ(r.our_lock_txid.has_value(), row.sends) << row.name;
    EXPECT_EQ(titles(got), row.notices) << row.name;
    ASSERT_EQ(got.notices.size(), 1u) << row.name;
    EXPECT_EQ(std::pair(got.notices[0].title.phrase(), got.notices[0].body.phrase()), row.said) << row.name;
    EXPECT_TRUE(got.changed) << row.name;
    // A taker giving SLVB holds no coin lock.
    EXPECT_FALSE(got.held.has_value()) << row.name;
  }
}

TEST(SwapMachine, ATakerGivingTheCoinWaitsForItsWatch) {
  struct Row {
    const char* name;
    Network net;
    MempoolFacts mempool;
    bool sends;
    std::optional<std::string> problem;
    std::string notice_key;
  };
  const std::string waits =
      "Solvenby can't check the Bitcoin network for a hidden claim right now, so your lock waits. "
      "Nothing of yours is locked.";
  const Row rows[] = {
      {"off regtest: paused", Network::testnet, MempoolFacts{true, 2, std::nullopt, 2}, false,
       std::nullopt, "gated"},
      {"regtest, no sources: sends", Network::regtest, MempoolFacts{true, 0, std::nullopt, 0}, true,
       std::nullopt, "locked"},
      {"regtest, one of two answers: waits", Network::regtest, MempoolFacts{true, 2, std::nullopt, 1},
       false, waits, ""},
      {"regtest, the one source answers: sends", Network::regtest, MempoolFacts{true, 1, std::nullopt, 1},
       true, std::nullopt, "locked"},
  };
  for (const Row& row : rows) {
    // The maker gives SLVB; this taker gives Bitcoin.
    SwapRecord r = record(false, Asset::btc);
    r.our_timeout = 1'020;
    r.their_timeout = 400;
    ScriptedLegs legs;
    legs.other = L{600, L::kUnspent, true, L::kFinal};
    legs.heights = SwapHeights{std::nullopt, 100, 1'000, 0};
    StepContext c = ctx(row.net);
    c.mempool = row.mempool;
    const StepResult got = step_record(r, c, legs);
    EXPECT_EQ(r.our_lock_txid.has_value(), row.sends) << row.name;
    EXPECT_EQ(r.problem, row.problem) << row.name;
    // The wait is the wallet's own words, its network named.
    if (row.problem) {
      EXPECT_EQ(r.problem_phrase(), Phrase(std::string(kLockWaitsKey), {PhraseValue::of_text("Bitcoin")})) << row.name;
    }
    EXPECT_FALSE(r.outcome.has_value()) << row.name;
    if (row.notice_key.empty()) {
      EXPECT_TRUE(r.told.empty()) << row.name;
    } else {
      EXPECT_EQ(r.told, std::vector<std::string>{row.notice_key}) << row.name;
    }
    // The held-back lock's notice names the coin it won't lock.
    if (row.notice_key == "gated") {
      ASSERT_EQ(got.notices.size(), 1u) << row.name;
      EXPECT_EQ(std::pair(got.notices[0].title.phrase(), got.notices[0].body.phrase()),
                Said(notice_said("swapLockHeld"), notice_said("swapLockHeldBody", {PhraseValue::of_text("Bitcoin")})))
          << row.name;
    }
    if (row.sends) {
      ASSERT_TRUE(got.held.has_value()) << row.name;
      EXPECT_EQ(got.held->first, *btc::parse_display_hex(kLockTxid)) << row.name;
    }
  }
}

TEST(SwapMachine, ClaimsAndRefunds) {
  struct Row {
    const char* name;
    bool maker;
    L own, other;
    SwapHeights heights;
    bool secret;
    std::vector<std::string> calls;
    std::optional<std::string> problem;
    std::string title;
  };
  const SwapHeights h{std::nullopt, 500, 1'000, 0};
  const Row rows[] = {
      // The maker (giving SLVB) claims the taker's Bitcoin lock.
      {"maker claims", true, L{800, L::kUnspent, true, L::kFinal}, L{1'030, L::kUnspent, true, L::kFinal},
       h, true, {"observe", "claim", "observe"}, std::nullopt, "Swap: collecting your BTC"},
      // The maker claimed (its SLVB lock was spent with the secret).
      // The maker claimed the own lock, which revealed the secret.
      {"taker claims with the revealed secret", false, L{1'030, L::kClaimed, true, L::kFinal},
       L{800, L::kUnspent, true, L::kFinal}, h, true, {"observe", "claim", "observe"}, std::nullopt,
       "Swap: collecting your BTC"},
      {"taker without the secret waits for a claim", false, L{1'030, L::kUnspent, true, L::kFinal},
       L{800, L::kUnspent, true, L::kFinal}, h, false, {"observe", "rebroadcast", "observe"},
       std::nullopt, ""},
      {"taker refunds at its height", false, L{500, L::kUnspent, true, L::kFinal},
       L{800, L::kUnspent, true, L::kFinal}, h, false, {"observe", "refund", "observe"}, std::nullopt,
       "Swap: taking your SLVB back"},
      {"taker a block before its height", false, L{501, L::kUnspent, true, L::kFinal},
       L{800, L::kUnspent, true, L::kFinal}, h, false, {"observe", "rebroadcast", "observe"},
       std::nullopt, ""},
      {"maker refunds with no taker lock", true, L{500, L::kUnspent, true, L::kFinal}, L{}, h, true,
       {"observe", "refund", "observe"}, std::nullopt, "Swap: taking your SLVB back"},
      // One unit short on the taker's lock: the maker never claims it.
      {"maker never claims a short lock", true, L{800, L::kUnspent, true, L::kFinal},
       L{1'030, L::kUnspent, false, L::kLocked}, h, true, {"observe", "rebroadcast", "observe"},
       std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(row.maker, Asset::slvb);
    r.our_lock_txid = "ab";
    ScriptedLegs legs;
    legs.own = row.own;
    legs.other = row.other;
    legs.heights = row.heights;
    legs.secret = row.secret;
    const StepResult got = step_record(r, ctx(), legs);
    EXPECT_EQ(legs.calls, row.calls) << row.name;
    EXPECT_EQ(r.problem, row.problem) << row.name;
    if (row.title.empty()) {
      EXPECT_TRUE(got.notices.empty()) << row.name;
    } else {
      ASSERT_EQ(got.notices.size(), 1u) << row.name;
      EXPECT_EQ(got.notices[0].title.english(), row.title) << row.name;
      // The coin named in the title is the phrase's value in title and body.
      const bool claim = row.title.starts_with("Swap: collecting");
      const PhraseValue coin = PhraseValue::of_text(claim ? "BTC" : "SLVB");
      EXPECT_EQ(got.notices[0].title.phrase(), notice_said(claim ? "swapCollecting" : "swapTakingBack", {coin}))
          << row.name;
      // A refund's body says who didn't act (ARefundSaysWhoDidntAct).
      if (claim) {
        EXPECT_EQ(got.notices[0].body.phrase(), notice_said("swapCollectingBody", {coin})) << row.name;
      }
    }
  }
}

// A coin watch that hasn't read up to its wallet's tip (just after a
// restart) may show a lock as never sent or never spent: no step locks,
// claims, refunds, ends or raises an alarm on that.
TEST(SwapMachine, NothingActsOnAWatchShortOfTheTip) {
  constexpr bool kBehind = true;
  struct Row {
    const char* name;
    bool maker;
    L own, other;
    bool secret;
  };
  const Row rows[] = {
      // A taker giving SLVB: the maker's Bitcoin lock read final as far as
      // the watch got.
      {"taker would lock", false, L{L::kNoSlvbRefund, L::kUnspent, false, L::kNotSent},
       L{1'101, L::kUnspent, true, L::kFinal, false, kBehind}, false},
      // Its SLVB was claimed; the watch hasn't reached the maker's lock.
      {"taker would end lost", false, L{1'030, L::kClaimed, true, L::kFinal},
       L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, kBehind}, false},
      {"taker would give up", false, L{L::kNoSlvbRefund, L::kUnspent, false, L::kNotSent},
       L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, kBehind}, false},
      {"taker would claim", false, L{1'030, L::kClaimed, true, L::kFinal},
       L{800, L::kUnspent, true, L::kFinal, false, kBehind}, true},
      // A maker giving SLVB: their lock not reached yet.
      {"maker would refund", true, L{500, L::kUnspent, true, L::kFinal},
       L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, kBehind}, true},
      {"maker would claim", true, L{800, L::kUnspent, true, L::kFinal},
       L{1'030, L::kUnspent, true, L::kFinal, false, kBehind}, true},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(row.maker, Asset::slvb);
    if (row.own.state != L::kNotSent) r.our_lock_txid = "ab";
    if (!row.maker) r.taker_gives_up_at = 900;
    ScriptedLegs legs;
    legs.own = row.own;
    legs.other = row.other;
    legs.secret = row.secret;
    StepResult got = step_record(r, ctx(), legs);
    EXPECT_EQ(legs.calls, (std::vector<std::string>{"observe", "observe"})) << row.name;
    EXPECT_TRUE(got.notices.empty()) << row.name;
    EXPECT_TRUE(r.open()) << row.name;
    EXPECT_FALSE(r.problem.has_value()) << row.name;
    EXPECT_TRUE(r.told.empty()) << row.name;
    // Caught up, the same chains are acted on.
    legs.other.behind = false;
    legs.calls.clear();
    got = step_record(r, ctx(), legs);
    EXPECT_TRUE(legs.calls != (std::vector<std::string>{"observe", "observe"}) || !r.open())
        << row.name;
  }
}

// A watch short of its tip holds only the steps that read its lock: a
// claim goes ahead while the watch of the own lock catches up, a taker's
// refund while the watch of theirs does; the held ones say on the swap's
// line which lock they are checking.
TEST(SwapMachine, AWatchShortOfTheTipHoldsOnlyTheStepsThatReadIt) {
  constexpr bool kBehind = true;
  struct Row {
    const char* name;
    bool maker;
    Asset give;
    L own, other;
    bool secret;
    const char* acts;  // the step's action; none while held
    std::string line;
  };
  const Row rows[] = {
      {"a maker claims their SLVB, its Bitcoin watch behind", true, Asset::btc,
       L{1'101, L::kUnspent, true, L::kFinal, false, kBehind}, L{800, L::kUnspent, true, L::kFinal},
       true, "claim", "Claiming now"},
      {"a taker claims their SLVB, its Bitcoin watch behind", false, Asset::btc,
       L{1'030, L::kClaimed, true, L::kFinal, false, kBehind}, L{800, L::kUnspent, true, L::kFinal},
       true, "claim", "Claiming now"},
      {"a taker refunds its SLVB, their Bitcoin watch behind", false, Asset::slvb,
       L{400, L::kUnspent, true, L::kFinal}, L{1'101, L::kUnspent, true, L::kFinal, false, kBehind},
       false, "refund", "Refunding now"},
      {"a taker's claim of their Bitcoin waits for its watch", false, Asset::slvb,
       L{1'030, L::kClaimed, true, L::kFinal}, L{1'101, L::kUnspent, true, L::kFinal, false, kBehind},
       true, nullptr, "Checking their BTC lock on the Bitcoin network. Refund opens in about 9 hours."},
      {"a maker's refund waits for the watch of theirs", true, Asset::slvb,
       L{500, L::kUnspent, true, L::kFinal},
       L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, kBehind}, false, nullptr,
       "Checking their BTC lock on the Bitcoin network. Refund opens now."},
      {"a taker's refund waits for the watch of its own lock", false, Asset::btc,
       L{1'000, L::kUnspent, true, L::kFinal, false, kBehind}, L{800, L::kUnspent, true, L::kFinal},
       false, nullptr, "Checking your BTC lock on the Bitcoin network."},
      {"a taker's lock waits for the watch of theirs", false, Asset::slvb,
       L{L::kNoSlvbRefund, L::kUnspent, false, L::kNotSent}, L{1'101, L::kUnspent, true, L::kFinal, false, kBehind},
       false, nullptr, "Their BTC is locked. Waiting for it to be final before locking yours."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SwapRecord r = record(row.maker, row.give);
    if (row.own.state != L::kNotSent) r.our_lock_txid = "ab";
    ScriptedLegs legs;
    legs.own = row.own;
    legs.other = row.other;
    legs.secret = row.secret;
    std::optional<Secret> secret;
    if (row.secret) secret.emplace(Bytes(32, 0x42));
    SwapRecord seen = r;
    const SwapStatus status = assemble_status(seen, legs.heights, row.own, row.other, std::move(secret));
    EXPECT_EQ(describe_swap(Network::regtest, r, status, 1'700'000'000).text, row.line);
    (void)step_record(r, ctx(), legs);
    const std::vector<std::string> held{"observe", "observe"};
    if (row.acts) {
      EXPECT_EQ(legs.calls, (std::vector<std::string>{"observe", row.acts, "observe"}));
    } else {
      EXPECT_EQ(legs.calls, held);
      EXPECT_FALSE(r.problem.has_value());
    }
  }
}

// An ended swap looked at again through a watch still catching up stays
// as it ended, whatever the watch shows so far.
TEST(SwapMachine, AnEndedSwapIsNotTakenUpAgainThroughAWatchCatchingUp) {
  SwapRecord r = record(false, Asset::slvb);
  r.our_lock_txid = "ab";
  r.outcome = Outcome::swapped;
  r.until_final = true;
  r.told = {"locked", "claim", "done"};
  const SwapRecord ended = r;
  ScriptedLegs legs;
  legs.own = L{1'030, L::kClaimed, true, L::kFinal, true};
  legs.other = L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, true};
  StepResult got = follow_ended(r, ctx(), legs);
  EXPECT_TRUE(got.notices.empty());
  EXPECT_FALSE(got.changed);
  EXPECT_EQ(r, ended);
  // Caught up: the claim is there and final, and the swap is let go quietly.
  legs.other = L{800, L::kClaimed, true, L::kFinal, true};
  legs.secret = true;
  got = follow_ended(r, ctx(), legs);
  EXPECT_TRUE(got.notices.empty());
  EXPECT_EQ(r.outcome, Outcome::swapped);
  EXPECT_FALSE(r.until_final);
}

// A swap found again from the chain ends with what reached this wallet as
// the chain shows it: the claim's outputs, the locked amount less its fee;
// a refund the same way. Without the spend's transaction, what arrived is
// unknown, and said so.
TEST(SwapMachine, AFoundSwapEndsWithWhatTheChainShowsArrived) {
  struct Row {
    const char* name;
    bool claimed;  // they took ours and we took theirs; else both refunded
    std::optional<std::uint64_t> spend_paid;
    Outcome outcome;
    std::string words;
  };
  const Row rows[] = {
      {"claimed", true, 1'998'500, Outcome::swapped,
       "Done. You received 0.019985 BTC: the 0.02 BTC locked for you, less a network fee of 0.000015 BTC."},
      {"refunded", false, 99'999'000, Outcome::refunded,
       "Your SLVB came back: 0.99999 SLVB, the 1 SLVB you locked less a network fee of 0.00001 SLVB."},
      {"its spend not shown", true, std::nullopt, Outcome::swapped,
       "Done. You received the 0.02 BTC locked for you, less its network fee (the amount that arrived is unknown)."},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(false, Asset::slvb);
    r.our_lock_txid = "ab";
    r.restored = true;
    ScriptedLegs legs;
    legs.secret = row.claimed;
    if (row.claimed) {
      legs.own = L{1'030, L::kClaimed, true, L::kFinal, true};
      legs.other = L{800, L::kClaimed, true, L::kFinal, true, false, row.spend_paid};
    } else {
      legs.heights.slvb = 1'100;
      legs.heights.btc = 1'200;
      legs.own = L{1'030, L::kRefunded, true, L::kFinal, true, false, row.spend_paid};
      legs.other = L{1'101, L::kRefunded, true, L::kFinal, true};
    }
    (void)step_record(r, ctx(), legs);
    ASSERT_EQ(r.outcome, row.outcome) << row.name;
    EXPECT_EQ(swap_view_of(Network::regtest, r, nullptr, 1'700'000'000).status, row.words) << row.name;
  }
}

// The chain reached the refund height before the wallet's synced tip: the
// refund waits for a later pass, with no problem, notice or raw wallet text.
TEST(SwapMachine, ASpendTheWalletCantMakeYetWaitsQuietly) {
  SwapRecord r = record(true, Asset::slvb);
  r.our_lock_txid = "ab";
  ScriptedLegs legs;
  legs.own = L{500, L::kUnspent, true, L::kFinal};
  legs.spend_deferred = true;
  const StepResult got = step_record(r, ctx(), legs);
  EXPECT_EQ(legs.calls, (std::vector<std::string>{"observe", "refund", "observe"}));
  EXPECT_TRUE(got.notices.empty());
  EXPECT_FALSE(r.problem);
  EXPECT_TRUE(r.told.empty());
  EXPECT_EQ(describe_swap(Network::regtest, r, *legs.observe(r), 1'700'000'000u).text, "Refunding now");
  // Once the wallet is there the refund goes, and is told once.
  legs.spend_deferred = false;
  EXPECT_EQ(titles(step_record(r, ctx(), legs)), std::vector<std::string>{"Swap: taking your SLVB back: The other "
                                                                          "side didn't lock in time, so Solvenby "
                                                                          "sent the refund of your SLVB."});
  EXPECT_TRUE(r.spend);
}

// A refund's notice names the side that didn't act: a taker's lock that
// the maker never claimed, a maker's whose taker never locked, and a
// maker's that let the taker's lock go unclaimed.
TEST(SwapMachine, ARefundSaysWhoDidntAct) {
  struct Row {
    const char* name;
    bool maker;
    L own, other;
    std::string notice;
    Phrase body;
  };
  const PhraseValue btc = PhraseValue::of_text("BTC"), slvb = PhraseValue::of_text("SLVB");
  const Row rows[] = {
      {"taker: the maker didn't claim", false, L{400, L::kUnspent, true, L::kFinal}, kMakerFinal,
       "Swap: taking your SLVB back: The other side didn't finish in time, so Solvenby sent the refund of your "
       "SLVB.",
       notice_said("swapTakingBackBody", {slvb})},
      {"maker: the taker never locked", true, L{400, L::kUnspent, true, L::kFinal}, L{},
       "Swap: taking your SLVB back: The other side didn't lock in time, so Solvenby sent the refund of your SLVB.",
       notice_said("swapTakingBackUnlockedBody", {slvb})},
      {"maker: away past its own claim", true, L{400, L::kUnspent, true, L::kFinal},
       L{1'020, L::kRefunded, true, L::kFinal},
       "Swap: taking your SLVB back: Their BTC was locked, but this wallet didn't collect it in time, so Solvenby "
       "sent the refund of your SLVB.",
       notice_said("swapTakingBackUncollectedBody", {btc, slvb})},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(row.maker, Asset::slvb);
    r.our_lock_txid = "ab";
    ScriptedLegs legs;
    legs.own = row.own;
    legs.other = row.other;
    legs.heights.slvb = 400;
    const StepResult got = step_record(r, ctx(), legs);
    EXPECT_EQ(legs.calls, (std::vector<std::string>{"observe", "refund", "observe"})) << row.name;
    EXPECT_EQ(titles(got), std::vector<std::string>{row.notice}) << row.name;
    ASSERT_EQ(got.notices.size(), 1u) << row.name;
    EXPECT_EQ(got.notices[0].title.phrase(), notice_said("swapTakingBack", {slvb})) << row.name;
    EXPECT_EQ(got.notices[0].body.phrase(), row.body) << row.name;
  }
}

TEST(SwapMachine, AMakerLockOneUnitShortIsNeverLockedAgainst) {
  SwapRecord r = record(false, Asset::slvb);
  ScriptedLegs legs;
  legs.other = L{1'101, L::kUnspent, false, L::kLocked};
  for (std::uint64_t tip : {1'000u, 1'020u}) {
    legs.heights.btc = tip;
    SwapRecord copy = r;
    step_record(copy, ctx(), legs);
    EXPECT_FALSE(copy.our_lock_txid.has_value());
    EXPECT_EQ(copy.outcome, Outcome::nothing_locked);
  }
}

TEST(SwapMachine, EndsAndTheirNotices) {
  struct Row {
    const char* name;
    bool maker;
    bool restored;
    L own, other;
    bool secret;
    std::vector<std::string> told_before;
    Outcome outcome;
    std::vector<std::string> notices;
    std::optional<std::uint64_t> paid = std::nullopt;  // what the own claim or refund pays
  };
  const Row rows[] = {
      {"swapped",
       false,
       false,
       L{1'030, L::kUnspent, true, L::kFinal},
       L{800, L::kClaimed, true, L::kFinal},
       true,
       {},
       Outcome::swapped,
       {"Swap done: You received the 0.02 BTC locked for you, less its network fee (the amount that arrived is "
        "unknown)."}},
      {"swapped, its claim's fee told",
       false,
       false,
       L{1'030, L::kUnspent, true, L::kFinal},
       L{800, L::kClaimed, true, L::kFinal},
       true,
       {},
       Outcome::swapped,
       {"Swap done: You received 0.01998615 BTC: the 0.02 BTC locked for you, less a network fee "
        "of 0.00001385 "
        "BTC."},
       1'998'615},
      {"refunded",
       false,
       false,
       L{1'030, L::kRefunded, true, L::kFinal},
       L{800, L::kUnspent, true, L::kFinal},
       false,
       {},
       Outcome::refunded,
       {"Swap refunded: Your SLVB came back: 0.99999336 SLVB, the 1 SLVB you locked less a network "
        "fee of "
        "0.00000664 SLVB."},
       99'999'336},
      {"lost",
       true,
       false,
       L{800, L::kClaimed, true, L::kFinal},
       L{1'030, L::kRefunded, true, L::kFinal},
       true,
       {},
       Outcome::lost,
       {"Swap ended badly: Your SLVB didn't come back: the swap's deadline passed before Solvenby "
        "could "
        "act."}},
      {"nothing locked after a held-back lock",
       false,
       false,
       L{},
       L{1'101, L::kUnspent, false, L::kLocked},
       false,
       {"gated"},
       Outcome::nothing_locked,
       {"Swap ended: Your SLVB lock was held back, so nothing of yours was locked."}},
      {"restored: no notice",
       false,
       true,
       L{1'030, L::kUnspent, true, L::kFinal},
       L{800, L::kClaimed, true, L::kFinal},
       true,
       {},
       Outcome::swapped,
       {}},
  };
  // Each end's notice as phrases, its amounts and coins as the values.
  const auto amount = [](const char* a, const char* coin) { return PhraseValue::of_amount(a, coin); };
  const PhraseValue slvb = PhraseValue::of_text("SLVB");
  const std::map<std::string_view, Said> said = {
      {"swapped", {notice_said("swapDone"), notice_said("swapReceivedUnknown", {amount("0.02", "BTC")})}},
      {"swapped, its claim's fee told",
       {notice_said("swapDone"), notice_said("swapReceivedLessFee", {amount("0.01998615", "BTC"), amount("0.02", "BTC"),
                                                                      amount("0.00001385", "BTC")})}},
      {"refunded",
       {notice_said("swapRefunded"),
        notice_said("swapCameBackLessFee", {slvb, amount("0.99999336", "SLVB"), amount("1", "SLVB"),
                                            amount("0.00000664", "SLVB")})}},
      {"lost", {notice_said("swapEndedBadly"), notice_said("swapEndedBadlyBody", {slvb})}},
      {"nothing locked after a held-back lock", {notice_said("swapEnded"), notice_said("swapHeldBackBody", {slvb})}},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(row.maker, Asset::slvb);
    r.restored = row.restored;
    r.told = row.told_before;
    r.problem = "old";
    r.act_by = 5;
    r.spend = PendingSpend{};
    r.spend_paid = row.paid;
    ScriptedLegs legs;
    legs.own = row.own;
    legs.other = row.other;
    legs.secret = row.secret;
    const StepResult got = step_record(r, ctx(), legs);
    EXPECT_EQ(r.outcome, row.outcome) << row.name;
    EXPECT_EQ(titles(got), row.notices) << row.name;
    if (auto it = said.find(row.name); it != said.end()) {
      ASSERT_EQ(got.notices.size(), 1u) << row.name;
      EXPECT_EQ(std::pair(got.notices[0].title.phrase(), got.notices[0].body.phrase()), it->second) << row.name;
    }
    EXPECT_EQ(got.log, std::vector<std::string>{std::string(kSwapFinishedLog)}) << row.name;
    EXPECT_FALSE(r.problem || r.act_by || r.spend) << row.name;
  }
}

// A maker away past the taker's refund: the first pass back sees their
// lock already refunded, waits for its own refund without saying their
// lock is confirming, and the ended record still knows they had locked.
TEST(SwapMachine, AMakerBackLateFollowsTheChainsAndRemembersTheirLock) {
  struct Row {
    const char* name;
    L other;
    bool seen;
  };
  const Row rows[] = {
      {"their lock refunded", L{1'020, L::kRefunded, true, L::kFinal}, true},
      {"their lock refunded, never final", L{1'020, L::kRefunded, true, L::kLocked}, true},
      {"they never locked", L{}, false},
      {"their lock sent, not seen", L{L::kNoCoinRefund, L::kUnspent, false, L::kSentNotSeen},
       false},
      {"their lock not as agreed", L{1'020, L::kRefunded, false, L::kFinal}, false},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(true, Asset::slvb);
    r.our_lock_txid = "ab";
    ScriptedLegs legs;
    legs.own = L{800, L::kUnspent, true, L::kFinal};
    legs.other = row.other;
    step_record(r, ctx(), legs);
    EXPECT_TRUE(r.open()) << row.name;
    EXPECT_EQ(r.their_lock_seen, row.seen) << row.name;
    // Its own refund opens at block 800 of SLVB, 300 blocks on.
    EXPECT_EQ(r.act_by, 1'700'000'000u + 300 * 60) << row.name;
    legs.heights.slvb = 800;
    step_record(r, ctx(), legs);
    legs.own.spent = L::kRefunded;
    step_record(r, ctx(), legs);
    EXPECT_EQ(r.outcome, Outcome::refunded) << row.name;
    EXPECT_EQ(r.their_lock_seen, row.seen) << row.name;
  }
}

// A lock sent but not yet seen on its chain: the record's act-by time is
// the end of that lock as its terms give it, so the hold and the reminder
// name it rather than "until it finishes". Nothing sent: no time.
TEST(SwapMachine, AnOwnLockNotSeenYetGivesTheSwapItsDeadline) {
  constexpr std::uint64_t kNow = 1'700'000'000;
  struct Row {
    const char* name;
    Asset give;
    std::uint64_t btc_tip;
    std::optional<std::uint64_t> want;
  };
  const Row rows[] = {
      // 1,100 SLVB blocks, counted from the block the lock goes into.
      {"SLVB", Asset::slvb, 1'000, kNow + 1'100 * 60},
      // Bitcoin height 1,100 with the tip at 1,000: 100 blocks on.
      {"BTC", Asset::btc, 1'000, kNow + 100 * 600},
      {"BTC, its wallet not open", Asset::btc, 0, std::nullopt},
  };
  for (const Row& row : rows) {
    // A maker's lock went out with its start.
    SwapRecord r = record(true, row.give);
    r.our_lock_txid = kLockTxid;
    ScriptedLegs legs;
    legs.own.state = L::kSentNotSeen;
    legs.heights.btc = row.btc_tip;
    step_record(r, ctx(), legs);
    EXPECT_EQ(r.act_by, row.want) << row.name;
  }
  // A taker's lock sent by this pass: 20 SLVB blocks from now; before it
  // went out the taker had nothing held and no time.
  SwapRecord r = record(false, Asset::slvb);
  ScriptedLegs legs;
  legs.other = kMakerFinal;
  legs.heights.btc = 1'026;
  step_record(r, ctx(), legs);
  ASSERT_TRUE(r.our_lock_txid);
  EXPECT_EQ(r.act_by, kNow + 20 * 60);
  SwapRecord waiting = record(false, Asset::slvb);
  ScriptedLegs nothing_yet;
  step_record(waiting, ctx(), nothing_yet);
  EXPECT_FALSE(waiting.our_lock_txid);
  EXPECT_FALSE(waiting.act_by);
}

TEST(SwapMachine, FailuresBecomeTheProblemNoticedOncePerSentence) {
  SwapRecord r = record(true, Asset::slvb);
  r.our_lock_txid = "ab";
  ScriptedLegs legs;
  legs.own = L{800, L::kUnspent, true, L::kFinal};
  legs.other = L{1'030, L::kUnspent, true, L::kFinal};
  legs.secret = true;
  const auto step = [&] { return titles(step_record(r, ctx(), legs)).size(); };

  legs.spend_error = "The node refused it.";
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(r.problem, "The node refused it.");
  EXPECT_EQ(step(), 0u);
  legs.spend_error = "Bitcoin isn't open.";
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(r.problem, "Bitcoin isn't open.");

  // A refusal passed on keeps its phrase, typed values and all; a reason
  // that came without one keeps none.
  const Phrase paused("refusals.pausedUntil", {PhraseValue::of_time(1'700'003'600)});
  legs.spend_error = contract::Message(paused, "Sending is paused until later (machine test).");
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(r.problem_phrase(), paused);
  legs.spend_error = "The node refused it again.";
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(r.problem_phrase(), std::nullopt);

  // A failing observation is a quiet problem; the record is otherwise kept.
  legs.observe_errors = {"damaged swap record"};
  const SwapRecord before = r;
  const StepResult got = step_record(r, ctx(), legs);
  EXPECT_TRUE(got.notices.empty());
  EXPECT_EQ(r.problem, "damaged swap record");
  EXPECT_TRUE(got.changed);
  r.set_problem(*before.problem);
  EXPECT_EQ(r, before);

  // A claim whose secret isn't known.
  SwapRecord t = record(false, Asset::slvb);
  t.our_lock_txid = "ab";
  ScriptedLegs tl;
  tl.own = L{1'030, L::kClaimed, true, L::kFinal};
  tl.other = L{800, L::kUnspent, true, L::kFinal};
  // Claimed own lock, other unspent, no secret: the taker waits, nothing to claim with.
  step_record(t, ctx(), tl);
  EXPECT_FALSE(t.problem.has_value());
}

TEST(SwapMachine, LockSentDespiteAFailureStaysSent) {
  SwapRecord r = record(false, Asset::slvb);
  ScriptedLegs legs;
  legs.other = kMakerFinal;
  legs.heights.btc = 1'000;
  legs.send_error = "The transaction was kept for the network's peers, who took the transaction in time.";
  legs.sent_despite_error = true;
  step_record(r, ctx(), legs);
  EXPECT_EQ(r.our_lock_txid, kLockTxid);
  EXPECT_EQ(r.problem, legs.send_error->english());
  // The next step sees the lock as sent and doesn't send again.
  legs.own = L{L::kNoSlvbRefund, L::kUnspent, false, L::kSentNotSeen};
  legs.calls.clear();
  step_record(r, ctx(), legs);
  EXPECT_EQ(legs.calls, (std::vector<std::string>{"observe", "rebroadcast", "observe"}));
}

// The attention notice carries the failure's phrase where the failure has
// one, so it reads in the user's language to its end; a failure in English
// alone (a node's own words), or with a phrase this release's tables lack
// (kept by another release), is quoted as its English, never as a key.
TEST(SwapMachine, TheAttentionNoticeCarriesTheReasonsPhrase) {
  const contract::Message worded(Phrase("refusals.swapsCantLock"), "Swaps can't lock anything yet.");
  const contract::Message unknown(Phrase("refusals.testLockNode"), "The lock's node is out of reach for now.");
  const struct {
    contract::Message error;
    PhraseValue reason;
    std::string said;  // the reason in the notice's English
  } rows[] = {
      {worded, PhraseValue::of_phrase(Phrase("refusals.swapsCantLock")), "Swaps can't lock anything yet."},
      {unknown, PhraseValue::of_text("The lock's node is out of reach for now."),
       "The lock's node is out of reach for now."},
      {"connection refused by 127.0.0.1:1", PhraseValue::of_text("connection refused by 127.0.0.1:1"),
       "connection refused by 127.0.0.1:1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error.english());
    SwapRecord r = record(false, Asset::slvb);
    ScriptedLegs legs;
    legs.other = kMakerFinal;
    legs.heights.btc = 1'000;
    legs.send_error = row.error;
    const StepResult got = step_record(r, ctx(), legs);
    ASSERT_EQ(got.notices.size(), 1u);
    EXPECT_EQ(got.notices[0].body.phrase(), notice_said("swapAttentionBody", {row.reason}));
    EXPECT_EQ(got.notices[0].body.english(), "Solvenby couldn't act on a swap yet: " + row.said + " It will keep trying.");
  }
}

// A problem is told once per phrase: the same phrase in other English (the
// tables' wording changed between passes) is not told again, another value
// is; a record from before, which marked the problem by its English, isn't
// told it again either.
TEST(SwapMachine, AProblemIsToldOncePerPhrase) {
  const auto node = [](std::string who, std::string english) {
    return contract::Message(Phrase("refusals.testLockNode", {PhraseValue::of_text(std::move(who))}),
                             std::move(english));
  };
  const struct {
    const char* name;
    std::vector<std::string> told_before;
    contract::Message first;
    contract::Message second;
    std::size_t told;  // notices over both passes
  } rows[] = {
      {"the same phrase in other English", {}, node("a", "The node a is out of reach."),
       node("a", "Node a can't be reached."), 1},
      {"another value", {}, node("a", "The node a is out of reach."), node("b", "The node b is out of reach."), 2},
      {"English alone, the same", {}, "connection refused", "connection refused", 1},
      {"marked by its English before", {"problem:The node a is out of reach."}, node("a", "The node a is out of reach."),
       node("a", "The node a is out of reach."), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SwapRecord r = record(false, Asset::slvb);
    r.told = row.told_before;
    std::size_t told = 0;
    for (const contract::Message& error : {row.first, row.second}) {
      ScriptedLegs legs;
      legs.other = kMakerFinal;
      legs.heights.btc = 1'000;
      legs.send_error = error;
      told += step_record(r, ctx(), legs).notices.size();
      EXPECT_EQ(r.problem_message(), error);
    }
    EXPECT_EQ(told, row.told);
  }
}

TEST(SwapMachine, WaitingFollowsThePendingSpend) {
  SwapRecord r = record(false, Asset::slvb);
  r.our_lock_txid = "ab";
  r.spend = PendingSpend{true, "cc", 1'000, "00", 1'000};
  ScriptedLegs legs;
  legs.own = L{1'030, L::kUnspent, true, L::kFinal};
  legs.other = L{800, L::kUnspent, true, L::kFinal};
  legs.secret = true;
  legs.follow_error = "Bitcoin isn't open.";
  const StepResult got = step_record(r, ctx(), legs);
  EXPECT_EQ(legs.calls, (std::vector<std::string>{"observe", "rebroadcast", "follow_up", "observe"}));
  EXPECT_EQ(r.problem, "Bitcoin isn't open.");
  ASSERT_EQ(got.notices.size(), 1u);
  EXPECT_EQ(got.notices[0].title.english(), "A swap needs attention");
  // The act-by time is now: it is waiting for its claim.
  EXPECT_EQ(r.act_by, 1'700'000'000u);
}

TEST(SwapMachine, HiddenClaimWarningOnce) {
  SwapRecord r = record(false, Asset::btc);
  r.our_timeout = 1'020;
  r.their_timeout = 400;
  r.our_lock_txid = kLockTxid;
  ScriptedLegs legs;
  legs.own = L{1'021, L::kUnspent, true, L::kFinal};
  legs.other = L{600, L::kUnspent, true, L::kFinal};
  legs.heights = SwapHeights{std::nullopt, 100, 1'005, 0};
  StepContext c = ctx(Network::testnet);
  c.mempool = MempoolFacts{true, 3, 1, 1};
  EXPECT_EQ(step_record(r, c, legs).notices.size(), 1u);
  EXPECT_EQ(r.told, std::vector<std::string>{"watch_down"});
  EXPECT_TRUE(step_record(r, c, legs).notices.empty());
  // Enough sources answered: no warning for a fresh record.
  SwapRecord fresh = record(false, Asset::btc);
  fresh.our_lock_txid = kLockTxid;
  c.mempool.last_round_answered = 2;
  EXPECT_TRUE(step_record(fresh, c, legs).notices.empty());
  // An off-regtest taker's coin lock is not safe to have mined: it is held.
  const StepResult held = step_record(fresh, c, legs);
  ASSERT_TRUE(held.held.has_value());
  EXPECT_FALSE(held.held->second);
}

// A line of where a swap stands in the page's swap texts, with the coins
// as texts and the refund's wait as a span (300 Solvenby blocks: 5 hours).
Phrase stands(std::string_view name, std::vector<PhraseValue> values = {}) {
  return Phrase("soon.selfSwap.stands." + std::string(name), std::move(values));
}
PhraseValue coin(std::string_view c) {
  return PhraseValue::of_text(std::string(c));
}
PhraseValue refund_in(std::uint64_t seconds) {
  return PhraseValue::of_phrase(stands("refundOpensIn", {PhraseValue::of_span(seconds)}));
}

TEST(SwapMachine, StatusWords) {
  const std::uint64_t now = 1'700'000'000;
  struct Row {
    const char* name;
    bool maker;
    bool sent;
    L own, other;
    bool secret;
    SwapWords want;
  };
  const Row rows[] = {
      {"maker waits for the taker", true, true, L{800, L::kUnspent, true, L::kFinal}, L{}, false,
       SwapWords{true, now + 300 * 60,
                 "Waiting for the other person to lock their BTC. Refund opens in about 5 hours.",
                 stands("waitingTheyLockRefund", {coin("BTC"), refund_in(18'000)})}},
      // Too late to claim (a quarter of the taker's 40 blocks is left), so
      // the maker waits for its own refund and says so.
      {"maker sees the taker's lock final too late", true, true,
       L{800, L::kUnspent, true, L::kFinal}, L{1'010, L::kUnspent, true, L::kFinal}, true,
       SwapWords{true, now + 300 * 60,
                 "Their BTC lock ends too soon to collect safely, so your SLVB comes back to you. "
                 "Refund opens in about 5 hours.",
                 stands("endsTooSoon", {coin("BTC"), coin("SLVB"), refund_in(18'000)})}},
      // The taker refunded while the maker was away: its lock is gone, and
      // neither "locked" nor "confirming" may be said of it.
      {"maker after the taker refunded", true, true, L{800, L::kUnspent, true, L::kFinal},
       L{1'020, L::kRefunded, true, L::kFinal}, true,
       SwapWords{
           true, now + 300 * 60,
           "They took their BTC back, so your SLVB comes back to you. Refund opens in about 5 "
           "hours.",
           stands("theyTookBack", {coin("BTC"), coin("SLVB"), refund_in(18'000)})}},
      {"maker after the taker refunded a lock not as agreed", true, true,
       L{800, L::kUnspent, true, L::kFinal}, L{1'020, L::kRefunded, false, L::kLocked}, false,
       SwapWords{
           true, now + 300 * 60,
           "They took their BTC back, so your SLVB comes back to you. Refund opens in about 5 "
           "hours.",
           stands("theyTookBack", {coin("BTC"), coin("SLVB"), refund_in(18'000)})}},
      {"maker sees the taker's lock confirming", true, true, L{800, L::kUnspent, true, L::kFinal},
       L{1'020, L::kUnspent, true, L::kLocked}, true,
       SwapWords{true, now + 300 * 60, "Their BTC is locked. Waiting for it to confirm.",
                 stands("theirsLockedConfirming", {coin("BTC")})}},
      {"maker sees a short lock", true, true, L{800, L::kUnspent, true, L::kFinal},
       L{1'020, L::kUnspent, false, L::kLocked}, true,
       SwapWords{
           true, now + 300 * 60,
           "Their lock isn't as agreed, so it won't be claimed. Refund opens in about 5 hours.",
           stands("notAsAgreed", {refund_in(18'000)})}},
      {"taker waits for the maker's lock", false, false, L{}, L{}, false,
       SwapWords{false, 0, "Waiting for the other person to lock their BTC",
                 stands("waitingTheyLock", {coin("BTC")})}},
      {"taker waits for it to be final", false, false, L{}, L{1'101, L::kUnspent, true, L::kLocked},
       false,
       SwapWords{false, 0, "Their BTC is locked. Waiting for it to be final before locking yours.",
                 stands("theirsLockedFinal", {coin("BTC")})}},
      {"taker waits for the claim", false, true, L{560, L::kUnspent, true, L::kFinal},
       L{1'101, L::kUnspent, true, L::kFinal}, false,
       SwapWords{
           true,
           now + 60 * 60,
           "Waiting for the other person to collect your SLVB. Refund opens in about 60 minutes.",
           stands("waitingTheyCollect", {coin("SLVB"), refund_in(3'600)})}},
      {"taker's lock sent, not seen", false, true,
       L{L::kNoSlvbRefund, L::kUnspent, false, L::kSentNotSeen}, kMakerFinal, false,
       SwapWords{false, 0, "Locking your SLVB\u2026", stands("locking", {coin("SLVB")})}},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(row.maker, Asset::slvb);
    if (row.maker) r.their_timeout = 1'040;
    if (row.sent) r.our_lock_txid = "ab";
    std::optional<Secret> s;
    if (row.secret) s.emplace(Bytes(32, 1));
    const SwapStatus status =
        assemble_status(r, SwapHeights{std::nullopt, 500, 1'000, 0}, row.own, row.other, std::move(s));
    EXPECT_EQ(describe_swap(Network::testnet, r, status, now), row.want) << row.name;
  }
  // A swap found again from the chain, its lock not read here yet: its lock
  // is being checked, never being locked again.
  {
    SwapRecord found = record(false, Asset::slvb);
    found.our_lock_txid = "ab";
    found.restored = true;
    const SwapStatus status =
        assemble_status(found, SwapHeights{std::nullopt, 500, 1'000, 0},
                        L{L::kNoSlvbRefund, L::kUnspent, false, L::kSentNotSeen}, kMakerFinal, std::nullopt);
    EXPECT_EQ(describe_swap(Network::testnet, found, status, now).text,
              "Checking your SLVB lock on the Solvenby network.");
  }
  // A paused taker swap of Bitcoin off regtest.
  SwapRecord paused = record(false, Asset::btc);
  paused.our_timeout = 1'020;
  paused.their_timeout = 400;
  const SwapStatus st = assemble_status(paused, SwapHeights{std::nullopt, 100, 1'000, 0}, L{},
                                        L{600, L::kUnspent, true, L::kFinal}, std::nullopt);
  ASSERT_EQ(st.stage, SwapStage::taker_lock);
  EXPECT_EQ(describe_swap(Network::testnet, paused, st, now),
            (SwapWords{false, 0, "Paused: your Bitcoin won't be locked; the swap ends by itself",
                       stands("pausedTaker", {coin("Bitcoin")})}));
  EXPECT_EQ(describe_swap(Network::regtest, paused, st, now),
            (SwapWords{true, now, "Locking your BTC now", stands("lockingNow", {coin("BTC")})}));
}

// Back after a start, the watch of their lock still scanning: neither "not
// locked yet" nor "confirming" nor "taken back" is said of what may be long
// past, until the watch reaches the coin wallet's tip.
TEST(SwapMachine, AMakerChecksTheirLockUntilItsWatchCaughtUp) {
  const std::uint64_t now = 1'700'000'000;
  const L own{800, L::kUnspent, true, L::kFinal};
  const std::string checking =
      "Checking their BTC lock on the Bitcoin network. Refund opens in about 5 hours.";
  const Phrase checking_said =
      stands("checkingTheirLock", {coin("BTC"), coin("Bitcoin"), refund_in(18'000)});
  struct Row {
    const char* name;
    L other;
    std::string want;
    Phrase said;
  };
  const Row rows[] = {
      {"nothing seen yet", L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, true},
       checking, checking_said},
      {"their lock seen, not its spend yet", L{1'020, L::kUnspent, true, L::kLocked, false, true},
       checking, checking_said},
      {"their refund seen", L{1'020, L::kRefunded, true, L::kFinal, false, true}, checking,
       checking_said},
      {"caught up", L{1'020, L::kRefunded, true, L::kFinal},
       "They took their BTC back, so your SLVB comes back to you. Refund opens in about 5 hours.",
       stands("theyTookBack", {coin("BTC"), coin("SLVB"), refund_in(18'000)})},
  };
  for (const Row& row : rows) {
    SwapRecord r = record(true, Asset::slvb);
    r.their_timeout = 1'040;
    r.our_lock_txid = "ab";
    r.their_lock_seen = true;
    const SwapStatus status =
        assemble_status(r, SwapHeights{std::nullopt, 500, 1'000, 0}, own, row.other, std::nullopt);
    EXPECT_EQ(describe_swap(Network::testnet, r, status, now),
              (SwapWords{true, now + 300 * 60, row.want, row.said}))
        << row.name;
  }
  // A maker giving Litecoin whose watch of its own lock is still scanning
  // says so rather than that it is locking again.
  SwapRecord ltc = record(true, Asset::ltc);
  ltc.coin = Asset::ltc;
  ltc.our_lock_txid = "ab";
  const SwapStatus status = assemble_status(
      ltc, SwapHeights{std::nullopt, 500, 1'000, 0},
      L{L::kNoCoinRefund, L::kUnspent, false, L::kNotSent, false, true}, L{}, std::nullopt);
  EXPECT_EQ(describe_swap(Network::testnet, ltc, status, now),
            (SwapWords{false, 0, "Checking your LTC lock on the Litecoin network.",
                       stands("checkingYourLock", {coin("LTC"), coin("Litecoin")})}));
}

}  // namespace
}  // namespace solvenby::swaps
