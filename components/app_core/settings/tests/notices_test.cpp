// Notices and the activity log: their caps, and the payment events of the
// sync step over a wallet paid by a regtest node on loopback whose blocks
// come from its own work service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "common/amount.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/testing/raw_db.h"
#include "wallet_core/testing/wallet_view.h"

namespace solvenby {

// Readable notices in failure messages.
void PrintTo(const NewNotice& n, std::ostream* os) {
  *os << "{" << notice_kind_name(n.kind) << ", \"" << n.title << "\", \"" << n.body << "\"}";
}

namespace {

using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using amount::kCoin;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(NoticeCaps, TheNewestHundredNoticesAndFiveHundredLogLinesAreKept) {
  MinedCore f;
  AppCore& core = *f.core;
  for (int i = 1; i <= 101; ++i) {
    const auto recorded = core.settings().record_notices({{"n" + std::to_string(i), NoticeKind::update, "b"}});
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].id, static_cast<std::uint64_t>(i));
    EXPECT_EQ(recorded[0].time, f.clock.unix_seconds());
    EXPECT_FALSE(recorded[0].read);
  }
  std::vector<Notice> kept = core.settings().notices();
  ASSERT_EQ(kept.size(), kMaxNotices);
  EXPECT_EQ(kept.front().title, "n101");  // newest first
  EXPECT_EQ(kept.back().title, "n2");     // the first was pushed out
  // A batch past the cap keeps its newest; ids go on rising.
  std::vector<NewNotice> batch(3, {"batch", NoticeKind::security, "b"});
  const auto recorded = core.settings().record_notices(batch);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].id, 102u);
  EXPECT_EQ(recorded[2].id, 104u);
  kept = core.settings().notices();
  ASSERT_EQ(kept.size(), kMaxNotices);
  EXPECT_EQ(kept.front().id, 104u);
  EXPECT_EQ(kept.back().title, "n5");

  for (int i = 1; i <= 501; ++i) core.app_log().push("line " + std::to_string(i));
  const std::vector<LogLine> lines = core.app_log().lines();
  ASSERT_EQ(lines.size(), AppLog::kMaxLines);
  EXPECT_EQ(lines.front().text, "line 2");
  EXPECT_EQ(lines.back().text, "line 501");
}

// A notice is recorded in one language: its title's and body's phrases
// where both have one, else both as their English alone, so the page never
// shows a worded title over an English body.
TEST(NoticeRecords, ANoticeIsRecordedInOneLanguage) {
  const contract::Message title(notice_said("swapAttention"), "A swap needs attention");
  const contract::Message body(notice_said("swapNotLockedBody"), "The other side didn't lock in time.");
  const contract::Message plain_title("Update ready");
  const contract::Message plain_body("connection refused");
  const contract::Message empty_phrase(Phrase(), "No key.");
  const struct {
    const char* what;
    contract::Message title, body;
    bool phrased;
  } rows[] = {
      {"both phrased", title, body, true},
      {"a title without a phrase", plain_title, body, false},
      {"a body without a phrase", title, plain_body, false},
      {"an empty phrase is none", title, empty_phrase, false},
      {"neither", plain_title, plain_body, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Notice n = recorded_notice(NewNotice{row.title, NoticeKind::swap, row.body}, 7, 1'700'000'000);
    EXPECT_EQ(n.id, 7u);
    EXPECT_EQ(n.time, 1'700'000'000u);
    EXPECT_EQ(n.kind, NoticeKind::swap);
    EXPECT_EQ(n.title, row.title.english());
    EXPECT_EQ(n.body, row.body.english());
    EXPECT_EQ(n.title_phrase.has_value(), row.phrased);
    EXPECT_EQ(n.body_phrase.has_value(), row.phrased);
    if (row.phrased) {
      EXPECT_EQ(n.title_phrase, row.title.phrase());
      EXPECT_EQ(n.body_phrase, row.body.phrase());
    }
  }
}

// A notice recorded to be read outlasts a lock while unread: out of sight
// while locked, back in its place among the others at the unlock, and gone
// with the first lock after it was read. Others go with every lock.
TEST(NoticesUntilRead, AnUnreadOneOutlastsTheLockAndGoesOnceRead) {
  MinedCore f;
  AppCore& core = *f.core;
  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  const auto titles = [&] {
    std::vector<std::string> out;
    for (const Notice& n : core.settings().notices()) out.push_back(n.title);
    return out;
  };
  (void)core.settings().record_notices({{"before", NoticeKind::security, "b"}});
  (void)core.settings().record_notices_until_read({{"must read", NoticeKind::security, "b"}});
  (void)core.settings().record_notices({{"after", NoticeKind::security, "b"}});
  core.session().lock_wallet();
  EXPECT_TRUE(titles().empty());
  ASSERT_TRUE(core.session().unlock(kPassword));
  (void)core.settings().record_notices({{"next", NoticeKind::security, "b"}});
  EXPECT_EQ(titles(), (std::vector<std::string>{"next", "must read"}));
  // Still unread over a second lock.
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(titles(), (std::vector<std::string>{"must read"}));
  core.settings().mark_notices_read();
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_TRUE(titles().empty());
}

TEST(NoticeKinds, AreShownByTheirLowerCaseNames) {
  const std::pair<NoticeKind, const char*> names[] = {
      {NoticeKind::received, "received"}, {NoticeKind::reward, "reward"},
      {NoticeKind::security, "security"}, {NoticeKind::chat, "chat"},
      {NoticeKind::swap, "swap"},         {NoticeKind::update, "update"}};
  for (const auto& [kind, name] : names) EXPECT_EQ(notice_kind_name(kind), name);
}

class PaymentEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node's first coinbases have matured: the finder pays from them.
    ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  }
  // The amount text of what block `id` paid to the wallet.
  std::string reward_of(const Hash256& id) {
    const Hash256 lock = m.wallet_lock();
    return m.node->with_chain([&](ChainState& c) {
      auto block = c.read_block(id);
      EXPECT_TRUE(block && *block);
      std::uint64_t sum = 0;
      for (const TxOutput& o : (*block)->transactions.front().outputs)
        if (o.lock == lock) sum += o.amount;
      return amount::format_amount(sum);
    });
  }
  // What check_events recorded this round, as (kind, title, body).
  std::vector<NewNotice> round() {
    m.sync_wallet();
    auto got = core.settings().check_events();
    EXPECT_TRUE(got) << (got ? "" : got.error());
    std::vector<NewNotice> out;
    if (!got) return out;
    for (const Notice& n : *got) out.push_back({n.title, n.kind, n.body});
    return out;
  }
  void prefs(bool received, bool rewards, bool amounts) {
    app::Preferences p;
    p.notify_received = received;
    p.notify_rewards = rewards;
    p.notify_amounts = amounts;
    ASSERT_TRUE(core.settings().set_preferences(p));
  }

  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

TEST_F(PaymentEvents, EachNewPaymentOrRewardOnceWithTheTextsTheFlagsChoose) {
  EXPECT_TRUE(round().empty());  // the first round only primes
  test::NoLimits limits;
  std::vector<UnrecordedPayment> unrecorded;
  Hash256 elsewhere;
  elsewhere.bytes.fill(0xEE);
  std::string reward;  // what the last block mined to the wallet paid it

  struct Step {
    const char* what;
    bool received, rewards, amounts;  // the notify preferences
    std::function<void()> act;        // what happens on the chain before the round
    std::vector<NewNotice> notices;   // what the round records
  };
  using K = NoticeKind;
  const Step steps[] = {
      {"an unconfirmed payment", true, false, false, [&] { m.pay_wallet(1, 50'000'000); },
       {{"Payment on its way", K::received,
         "A payment is on its way to you. Open Solvenby to see it."}}},
      {"the same payment in a block: nothing more", true, false, false, [&] { m.mine_to_finder(1); },
       {}},
      {"a payment first seen confirmed, with its amount", true, false, true,
       [&] {
         m.pay_wallet(2, 150'000'000);
         m.mine_to_finder(1);
       },
       {{"Money received", K::received, "You received 1.5 SLVB."}}},
      {"an unconfirmed payment with its amount", true, false, true,
       [&] { m.pay_wallet(3, 25'000'000); },
       {{"Payment on its way", K::received, "On its way to you: 0.25 SLVB."}}},
      {"a payment while payments are not notified", false, true, true,
       [&] { m.pay_wallet(4, 1'000'000); }, {}},
      {"a reward with its amount", true, true, true, [&] { reward = reward_of(m.mine_to_wallet()); },
       {{"Reward earned", K::reward, "You earned {reward} SLVB."}}},
      {"a reward without amounts", true, true, false, [&] { m.mine_to_wallet(); },
       {{"Reward earned", K::reward, "You earned a reward. Open Solvenby to see it."}}},
      {"a reward while rewards are not notified", true, false, true, [&] { m.mine_to_wallet(); },
       {}},
      {"an outgoing payment never", true, true, true,
       [&] {
         auto sent = core.session().with_open([&](Wallet& w) -> Result<Hash256, std::string> {
           const std::string to = *address::encode(w.params().address_prefix, elsewhere);
           auto p = wallet::prepare_send(w, to, 30'000'000, {}, limits);
           if (!p) return fail(p.error().message());
           auto s = wallet::record_sent_with_notes(w, std::move(*p),
                                                   submit_through(*m.api), limits, unrecorded);
           if (!s) return fail(s.error().message());
           return s->txid;
         });
         ASSERT_TRUE(sent) << sent.error();
       },
       {}},
      {"nothing new: nothing", true, true, true, [] {}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    prefs(s.received, s.rewards, s.amounts);
    s.act();
    std::vector<NewNotice> want = s.notices;
    for (NewNotice& n : want)
      if (std::string body = n.body.english(); body.find("{reward}") != std::string::npos)
        n.body = contract::Message(body.replace(body.find("{reward}"), 8, reward));
    EXPECT_EQ(round(), want);
  }
  // Every recorded one is also in the notice list, newest first.
  const std::vector<Notice> all = core.settings().notices();
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all.front().title, "Reward earned");
}

// Each notice carries its title and body as phrases of the notice tables,
// the amount with its coin and a count as typed values, so the page and
// the desktop say them in the user's language.
TEST_F(PaymentEvents, EachNoticeCarriesItsTitleAndBodyAsPhrases) {
  using Said = std::pair<Phrase, Phrase>;
  const auto said = [](std::string_view name, std::vector<PhraseValue> values = {}) {
    return Phrase(std::string("tools.notices.said.") + std::string(name), std::move(values));
  };
  const auto phrases = [&] {
    std::vector<Said> out;
    m.sync_wallet();
    auto got = core.settings().check_events();
    EXPECT_TRUE(got) << (got ? "" : got.error());
    if (!got) return out;
    for (const Notice& n : *got) {
      EXPECT_TRUE(n.title_phrase && n.body_phrase) << n.title;
      if (n.title_phrase && n.body_phrase) out.emplace_back(*n.title_phrase, *n.body_phrase);
    }
    return out;
  };
  EXPECT_TRUE(phrases().empty());  // the first round only primes
  std::string reward;
  struct Step {
    const char* what;
    bool amounts;
    std::function<void()> act;
    std::function<std::vector<Said>()> want;
  };
  const Step steps[] = {
      {"on its way, no amounts", false, [&] { m.pay_wallet(1, 50'000'000); },
       [&] {
         return std::vector<Said>{{said("onItsWay"), said("onItsWayBody")}};
       }},
      {"received with its amount", true,
       [&] {
         m.pay_wallet(2, 150'000'000);
         m.mine_to_finder(1);
       },
       [&] {
         return std::vector<Said>{
             {said("received"), said("receivedAmount", {PhraseValue::of_amount("1.5", "SLVB")})}};
       }},
      {"on its way with its amount", true, [&] { m.pay_wallet(3, 25'000'000); },
       [&] {
         return std::vector<Said>{
             {said("onItsWay"), said("onItsWayAmount", {PhraseValue::of_amount("0.25", "SLVB")})}};
       }},
      {"a reward with its amount", true, [&] { reward = reward_of(m.mine_to_wallet()); },
       [&] {
         return std::vector<Said>{{said("rewardEarned"),
                                   said("earnedAmount", {PhraseValue::of_amount(reward, "SLVB")})}};
       }},
      {"a reward without amounts", false, [&] { m.mine_to_wallet(); },
       [&] {
         return std::vector<Said>{{said("rewardEarned"), said("earnedBody")}};
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    prefs(true, true, s.amounts);
    s.act();
    EXPECT_EQ(phrases(), s.want());
  }

  // What came while the wallet was closed: the counts as counts.
  const Hash256 mine = m.wallet_lock();
  core.session().lock_wallet();
  m.pay(5, mine, 20'000'000);
  m.mine_to_finder(1);
  m.pay(6, mine, 30'000'000);
  m.mine_to(mine);
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(phrases(),
            (std::vector<Said>{
                {said("received"), said("receivedWhileClosed", {PhraseValue::of_count(2)})},
                {said("rewardsEarned"), said("earnedWhileClosed", {PhraseValue::of_count(1)})}}));
}

TEST_F(PaymentEvents, WhatCameWhileTheWalletWasClosedIsOneSummaryOnceTheSeenMarkIsSet) {
  prefs(true, true, true);
  // Payments before the first round: the wallet has no seen mark yet, so
  // the first round says nothing of them, and sets the mark.
  m.pay_wallet(1, 10'000'000);
  m.mine_to_finder(1);
  EXPECT_TRUE(round().empty());

  // While it is locked: two payments (one still unconfirmed) and a block
  // mined to it.
  const Hash256 mine = m.wallet_lock();
  core.session().lock_wallet();
  m.pay(2, mine, 20'000'000);
  m.mine_to_finder(1);
  m.pay(3, mine, 30'000'000);
  m.mine_to(mine);
  m.pay(4, mine, 40'000'000);
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_TRUE(core.settings().notices().empty());

  // The wallet's seen mark is the newest item it was told of; everything
  // since is one notice of each kind, not one each.
  EXPECT_EQ(round(), (std::vector<NewNotice>{
                         {"Money received", NoticeKind::received,
                          "While the wallet was closed you received 3 payments."},
                         {"Rewards earned", NoticeKind::reward,
                          "While the wallet was closed you earned 1 reward."}}));
  EXPECT_TRUE(round().empty());  // and none of them again
}

// A restore's scan lists payments of long before the restore after its
// first round: they are the wallet's past, not news. One that comes after
// the restore is told.
TEST_F(PaymentEvents, PaymentsFromBeforeTheRestoreAreNotNews) {
  prefs(true, true, true);
  m.pay_wallet(1, 10'000'000);
  m.mine_to_finder(1);
  m.mine_to_wallet();
  m.clock.advance(std::chrono::hours(3));
  // The first round, before the wallet has scanned those blocks.
  auto first = core.settings().check_events();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->empty());
  EXPECT_TRUE(round().empty());  // the scan finds them: recorded, not told

  m.pay_wallet(2, 20'000'000);
  EXPECT_EQ(round(), (std::vector<NewNotice>{{"Payment on its way", NoticeKind::received,
                                              "On its way to you: 0.2 SLVB."}}));
}

// The two inheritance rows of the history: the owner's move of a coin an
// heir watches (no amounts) is no money received; the heir's claim of the
// owner's plan coins is told to the owner at once, whatever the preferences.
TEST_F(PaymentEvents, TheHeirsClaimIsToldAndTheOwnersMovesAreNot) {
  const auto plant = [&](std::uint8_t id, std::int64_t time, std::int64_t sent, const char* label) {
    ASSERT_TRUE(core.session().with_open([&](Wallet& w) {
      sqlite3* db = test::raw_db(w);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db,
                                   "INSERT INTO history (txid, height, time, received, sent, fee, "
                                   "change, label, moved) VALUES (?1, 3, ?2, 0, ?3, NULL, 0, ?4, NULL)",
                                   -1, &st, nullptr),
                SQLITE_OK);
      Hash256 txid;
      txid.bytes.fill(id);
      sqlite3_bind_blob(st, 1, txid.bytes.data(), 32, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 2, time);
      sqlite3_bind_int64(st, 3, sent);
      sqlite3_bind_text(st, 4, label, -1, SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
    }));
  };
  prefs(true, true, true);
  EXPECT_TRUE(round().empty());  // the first round only primes
  plant(0xA1, 2'000'000'000, 0, "inheritance");
  EXPECT_TRUE(round().empty());
  prefs(false, false, true);
  plant(0xA2, 2'000'000'000, 224'671'193, "heir_claim");
  EXPECT_EQ(round(), (std::vector<NewNotice>{
                         {"Claimed by your heir", NoticeKind::security,
                          "Your heir claimed 2.24671193 SLVB from your inheritance plan. If you "
                          "did not expect this, open Solvenby now."}}));
  EXPECT_TRUE(round().empty());  // once

  // Both while the wallet was closed: the claim alone is told.
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  plant(0xA3, 2'000'000'100, 0, "inheritance");
  plant(0xA4, 2'000'000'100, 100'000'000, "heir_claim");
  prefs(true, true, true);
  EXPECT_EQ(round(), (std::vector<NewNotice>{
                         {"Claimed by your heir", NoticeKind::security,
                          "While the wallet was closed your heir claimed money from your "
                          "inheritance plan. If you did not expect this, open Solvenby now."}}));
}

TEST_F(PaymentEvents, SafetyChangesScheduledSendsAndAPauseAreEachNoticedOnce) {
  EXPECT_TRUE(round().empty());
  // Runs `f` on the open wallet; its error fails the test.
  auto on_wallet = [&](auto f) {
    auto r = core.session().with_open([&](Wallet& w) -> Result<void, std::string> {
      if (auto e = f(w); !e) return fail(e.error().message());
      return {};
    });
    ASSERT_TRUE(r) << r.error();
  };
  auto loosen = [&](std::uint64_t daily) {
    on_wallet([&](Wallet& w) {
      return wallet::change_safety(w, safety::SafetySettings{daily, safety::kDefaultLargeSend},
                                   kPassword);
    });
  };
  // A day on, with blocks of that time synced: the safety rules wait on
  // the chain's time too, the median of its last eleven blocks.
  auto a_day_later = [&] {
    m.clock.advance(std::chrono::hours(24));
    m.mine_to_finder(6);
  };
  Hash256 elsewhere;
  elsewhere.bytes.fill(0xEE);
  const std::string to = *address::encode(core.params().address_prefix, elsewhere);

  using K = NoticeKind;
  const NewNotice looser{"Safety settings are being made looser", K::security,
                         "This takes effect in 24 hours. If you did not ask for it, or someone "
                         "told you to, open Settings and cancel it."};
  const NewNotice in_effect{"Looser safety settings are now in effect", K::security,
                            "The change you asked for a day ago now applies. You can make the "
                            "settings stricter again at any time."};
  const NewNotice ready{"A scheduled payment is ready", K::security,
                        "Its 24-hour wait is over. Open Send money to check it once more and send "
                        "it, or cancel it."};
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<NewNotice> notices;
  };
  const Step steps[] = {
      {"a loosening announced", [&] { loosen(2'000 * kCoin); }, {looser}},
      {"announced once", [] {}, {}},
      {"in effect a day later", a_day_later, {in_effect}},
      {"another loosening", [&] { loosen(3'000 * kCoin); }, {looser}},
      {"cancelled before its time: nothing more",
       [&] { on_wallet([](Wallet& w) { return wallet::cancel_safety_change(w); }); }, {}},
      {"a day on, still nothing", a_day_later, {}},
      {"two sends scheduled",
       [&] {
         for (std::uint64_t amount : {kCoin, 2 * kCoin})
           on_wallet([&](Wallet& w) -> Result<void, WalletError> {
             SOLVENBY_TRY(wallet::schedule_send(w, to, amount));
             return {};
           });
       },
       {}},
      {"both ready a day later", a_day_later, {ready, ready}},
      {"ready once", [] {}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(round(), s.notices);
  }

  // An older copy of the safety file put back: its reset pauses sending,
  // noticed on the first round and not again.
  const std::filesystem::path safety = m.folder.wallet() / "safety.json";
  std::ifstream in(safety, std::ios::binary);
  const std::string old((std::istreambuf_iterator<char>(in)), {});
  in.close();
  loosen(4'000 * kCoin);  // a save, so the file read above is older
  core.session().lock_wallet();
  { std::ofstream(safety, std::ios::binary | std::ios::trunc) << old; }
  ASSERT_TRUE(core.session().unlock(kPassword));
  const NewNotice paused{"Sending is paused for a day", K::security,
                         "The wallet's safety record was reset, so sending waits 24 hours. Your "
                         "money is safe."};
  EXPECT_EQ(round(), std::vector<NewNotice>{paused});
  EXPECT_TRUE(round().empty());
}

TEST_F(PaymentEvents, ALockedWalletShowsNothing) {
  core.session().lock_wallet();
  auto got = core.settings().check_events();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(got.error().phrase(), Phrase("refusals.walletLocked"));
  EXPECT_TRUE(core.settings().notices().empty());
}

}  // namespace
}  // namespace solvenby
